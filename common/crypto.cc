// SPDX-License-Identifier: MIT
#include "common/crypto.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

#include "common/secret_buffer.h"

namespace {

constexpr size_t kSha1Length = 20;

// Best effort, tied to two things outside the toolkit's control. libgcrypt 1.10's
// PBKDF2 keeps the salt, the 4-byte block counter and two 20-byte HMAC outputs (the
// last of them key material) in one heap block of salt + 4 + 2 x 20 bytes that it
// frees without wiping. glibc's allocator hands the most recently freed block of a
// size out first, so taking a few blocks of that size back, wiping them whole and
// freeing them again clears it. A libgcrypt that sizes the block differently, or an
// allocator that hands blocks out in another order, defeats this silently (see
// crypto.h). This costs nothing measurable, unlike moving
// the buffers to libgcrypt's secure memory, which slows every iteration (a cost the
// defender pays and an attacker does not).
void wipe_freed_working_block(size_t salt_len) {
  constexpr int kBlocks = 4;
  const size_t size = salt_len + 4 + 2 * kSha1Length;
  void* blocks[kBlocks] = {};
  for (void*& block : blocks) {
    block = malloc(size);
    // The `size` bytes asked for, which are all that libgcrypt wrote: wiping past them
    // (to malloc_usable_size) is writing beyond the object, which a fortified build
    // (_FORTIFY_SOURCE=3) rightly stops with an abort.
    if (block != nullptr) explicit_bzero(block, size);
  }
  for (void* block : blocks) free(block);
}

// The stack the derivation runs on. libgcrypt hashes a passphrase longer than the HMAC
// block with a context on its own stack that it does not wipe (its SHA-1, as good as
// the passphrase), and the SHA-1 code spills state there too. Run on a stack of the
// process, those frames could be wiped only by guessing how deep they went, and a guess
// beyond what RLIMIT_STACK leaves kills the process. A block of its own is locked and
// left out of core dumps like any other secret, and wiped whole when it is released.
// The derivation itself goes some 900 bytes deep on x86-64; a message written to
// unbuffered standard error from down there (libgcrypt's insecure-memory warning, a
// fatal error's text) costs stdio's 8 KiB of formatting buffer on top, some 10.7 KiB
// in all. 16 KiB hold that with room to spare, and stay small enough to be locked
// under a 64 KiB lock limit beside derive-key's four one-page blocks and libgcrypt's
// 16 KiB secure pool: with 64 KiB the stack was never locked there.
constexpr size_t kDerivationStackSize = size_t{16} * 1024;

struct Derivation {
  const unsigned char* passphrase;
  size_t passphrase_len;
  const unsigned char* salt;
  size_t salt_len;
  unsigned long iterations;
  size_t result_len;
  unsigned char* result;
  gcry_error_t status;
};

// makecontext passes int arguments only, so the address comes in two halves.
void derive_on_own_stack(unsigned int high, unsigned int low) {
  const uintptr_t address = (static_cast<uintptr_t>(high) << 16 << 16) | low;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the pointer made back from its halves.
  Derivation* d = reinterpret_cast<Derivation*>(address);
  d->status = gcry_kdf_derive(d->passphrase, d->passphrase_len, GCRY_KDF_PBKDF2, GCRY_MD_SHA1,
                              d->salt, d->salt_len, d->iterations, d->result_len, d->result);
}

// While the derivation runs: where a fatal error goes back to, off the derivation's
// stack, so that the stack can be wiped with every other block before the process
// ends. Process-wide because libgcrypt's handlers take no argument of the toolkit's.
ucontext_t* fatal_return = nullptr;
volatile int fatal_status = -1;

// Wipes every secret block still alive and ends the process without unwinding.
[[noreturn]] void wipe_and_end(int status) {
  wipe_all_secret_buffers();
  _exit(status);
}

// Runs `d` on `stack`. Returns false when the stack cannot be set up.
// getcontext/setcontext rather than swapcontext, which AddressSanitizer warns about on
// standard error; the return comes through uc_link.
bool run_on_stack(Derivation& d, SecretBuffer& stack) {
  ucontext_t caller = {};
  ucontext_t derivation = {};
  // getcontext is obsolescent in POSIX but is glibc's one way to switch stacks in a
  // single thread.
  // cppcheck-suppress getcontextCalled
  if (getcontext(&derivation) != 0) return false;
  derivation.uc_stack.ss_sp = stack.data();
  derivation.uc_stack.ss_size = stack.capacity();
  derivation.uc_link = &caller;
  const uintptr_t address = reinterpret_cast<uintptr_t>(&d);
  makecontext(&derivation, reinterpret_cast<void (*)()>(derive_on_own_stack), 2,
              static_cast<unsigned int>(address >> 16 >> 16), static_cast<unsigned int>(address));
  // Read again after the derivation returns here through uc_link: volatile, so that
  // the registers getcontext restored cannot hold its old value.
  volatile bool started = false;
  // cppcheck-suppress getcontextCalled
  bool ran = getcontext(&caller) == 0;
  if (ran && !started) {
    started = true;
    fatal_return = &caller;
    setcontext(&derivation);
    ran = false;  // setcontext returns only when it failed
  }
  fatal_return = nullptr;
  if (fatal_status >= 0) wipe_and_end(fatal_status);  // back from a fatal error
  return ran;
}

// Writes the toolkit's message for a failed derivation and returns its status.
int report_failure(bool out_of_memory, const char* text) {
  if (out_of_memory) return report_out_of_memory();
  // libgcrypt's own text does not say that FIPS mode, switched on by the system or the
  // environment rather than by the caller, is what refused (a passphrase under 14
  // bytes, above all); the suffix does.
  const char* fips = gcry_fips_mode_active() ? " (FIPS mode)" : "";
  fprintf(stderr, "Error: key derivation failed: %s%s\n", text, fips);
  return kDerivationFailed;
}

// Ends the process for an error libgcrypt cannot recover from, in the toolkit's words.
// libgcrypt forbids its handlers to return (it would abort), so this is the one place
// that ends the process without unwinding: the secret blocks are wiped here instead of
// by their owners. Raised during the derivation, the error is on the derivation's own
// stack, a block that cannot be wiped from on top of it: the message is written there,
// and the rest is done back on the process's stack.
[[noreturn]] void end_in_fatal_error(bool out_of_memory, const char* text) {
  const int status = report_failure(out_of_memory, text);
  if (fatal_return != nullptr) {
    fatal_status = status;
    setcontext(fatal_return);
    _exit(status);  // not reached: setcontext fails only on a context it cannot restore
  }
  wipe_and_end(status);
}

// Where libgcrypt's own allocation, through its xmalloc family, fails.
void on_fatal_error(void* /*unused*/, int code, const char* text) {
  gcry_err_code_t error = gcry_err_code(static_cast<gcry_error_t>(code));
  end_in_fatal_error(error == GPG_ERR_ENOMEM, text != nullptr ? text : gcry_strerror(error));
}

// A fatal log message is the other way libgcrypt gives up: a secure-memory pool that
// cannot be allocated arrives here, not at the handler above, and then errno still
// holds the allocator's ENOMEM (it is read first, before anything can change it).
// Every other message is written exactly as libgcrypt itself would write it, so its
// warnings (the insecure-memory one above all) still reach the user.
void on_log_message(void* /*unused*/, int level, const char* format, va_list arguments) {
  if (level == GCRY_LOG_FATAL || level == GCRY_LOG_BUG) {
    const bool out_of_memory = errno == ENOMEM;
    char text[256];
    vsnprintf(text, sizeof text, format, arguments);
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
    end_in_fatal_error(out_of_memory, text);
  }
  if (level == GCRY_LOG_DEBUG) {
    fputs("DBG: ", stderr);
  } else if (level != GCRY_LOG_CONT && level != GCRY_LOG_INFO && level != GCRY_LOG_WARN &&
             level != GCRY_LOG_ERROR) {
    fprintf(stderr, "[Unknown log level %d]: ", level);
  }
  vfprintf(stderr, format, arguments);
}

}  // namespace

bool init_crypto_library() {
  // Before the first call that may fail inside libgcrypt; libgcrypt accepts handlers
  // before gcry_check_version.
  gcry_set_fatalerror_handler(on_fatal_error, nullptr);
  gcry_set_log_handler(on_log_message, nullptr);
  if (gcry_check_version("1.5.0") == nullptr) {
    fputs("libgcrypt version mismatch\n", stderr);
    return false;
  }
  gcry_control(GCRYCTL_INIT_SECMEM, 16384, 0);
  gcry_control(GCRYCTL_RESUME_SECMEM_WARN);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  return true;
}

// libgcrypt writes `result` through the Derivation, which clang-tidy does not follow.
// NOLINTBEGIN(readability-non-const-parameter)
gcry_error_t derive_pbkdf2_sha1(const unsigned char* passphrase, int32_t passphrase_len,
                                const unsigned char* salt, int32_t salt_len, int32_t iterations,
                                int32_t result_len, unsigned char* result) {
  // NOLINTEND(readability-non-const-parameter)
  Derivation derivation = {passphrase,
                           static_cast<size_t>(passphrase_len),
                           salt,
                           static_cast<size_t>(salt_len),
                           static_cast<unsigned long>(iterations),
                           static_cast<size_t>(result_len),
                           result,
                           gcry_error(GPG_ERR_ENOMEM)};
  SecretBuffer stack(kDerivationStackSize, SecretBuffer::Guard::kBelow);
  if (!stack.ok() || !run_on_stack(derivation, stack)) return gcry_error(GPG_ERR_ENOMEM);
  wipe_freed_working_block(static_cast<size_t>(salt_len));
  return derivation.status;
}

int report_derivation_failure(gcry_error_t error) {
  return report_failure(gcry_err_code(error) == GPG_ERR_ENOMEM, gcry_strerror(error));
}
