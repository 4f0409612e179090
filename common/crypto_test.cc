// SPDX-License-Identifier: MIT
#include "common/crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/program_runner.h"

namespace {

class DerivePbkdf2Sha1 : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A static local, so repeated suite setups (as under --gtest_repeat) call init_crypto_library
    // only once, as its header requires.
    static const bool initialised = init_crypto_library();
    ASSERT_TRUE(initialised);
  }

  static std::string derive(const std::string& passphrase, const std::string& salt,
                            int32_t iterations, int32_t length) {
    // Sized to the requested length so that derive_pbkdf2_sha1 has the result_len writable bytes
    // it requires.
    std::string result(static_cast<size_t>(length), '\0');
    gcry_error_t status = derive_pbkdf2_sha1(
        reinterpret_cast<const unsigned char*>(passphrase.data()),
        static_cast<int32_t>(passphrase.size()),
        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int32_t>(salt.size()),
        iterations, length, reinterpret_cast<unsigned char*>(result.data()));
    // EXPECT rather than ASSERT, so the hex is still returned and compared.
    EXPECT_EQ(status, 0u);
    return to_hex(result);
  }
};

// From RFC 6070, section 2 (all but the 16777216-iteration case, which the program
// tests run through the Wycheproof file).
TEST_F(DerivePbkdf2Sha1, Rfc6070Vectors) {
  EXPECT_EQ(derive("password", "salt", 1, 20), "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6");
  EXPECT_EQ(derive("password", "salt", 2, 20), "ea600e44311f192490414fa62d3027f05da0c066");
  EXPECT_EQ(derive("password", "salt", 4096, 20), "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633");
  EXPECT_EQ(derive("passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25),
            "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
  // The embedded NUL bytes check that the given lengths, not a terminator, bound the passphrase
  // and salt.
  EXPECT_EQ(derive(std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16),
            "56fa6aa75548099dcc37d7f03425e0c3");
}

// Each 20-byte block is computed on its own, so a longer result extends a shorter one.
TEST_F(DerivePbkdf2Sha1, LongerResultExtendsShorter) {
  // 67 bytes span four 20-byte blocks, the last of them cut to 7 bytes.
  std::string long_key = derive("passphrase", "NaCl", 3, 67);
  // Lengths on both sides of the 20- and 40-byte block edges; each byte is two hex characters,
  // hence 2 * length.
  for (int32_t length : {1, 19, 20, 21, 40, 41}) {
    EXPECT_EQ(derive("passphrase", "NaCl", 3, length), long_key.substr(0, 2 * length)) << length;
  }
}

}  // namespace
