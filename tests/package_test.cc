// SPDX-License-Identifier: MIT
// The Debian package as a user gets it, built once a test run by the package.build
// fixture and unpacked with dpkg-deb into a scratch root, its programs and pages run
// from there; as lintian judges it; and built again elsewhere, byte for byte the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "tests/program_runner.h"

namespace fs = std::filesystem;

namespace {

// The path of the package that the fixture built.
std::string package() {
  if (fs::is_directory(TOOLKIT_PACKAGE_DIR)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(TOOLKIT_PACKAGE_DIR)) {
      if (entry.path().extension() == ".deb") return entry.path();
    }
  }
  ADD_FAILURE() << "no .deb in " TOOLKIT_PACKAGE_DIR " (the package.build test makes it)";
  return "";
}

std::string unpack(const std::string& deb, const TempDir& dir) {
  std::string root = dir.path() + "/root";
  RunResult run = run_program("/usr/bin/dpkg-deb", {"-x", deb, root});
  EXPECT_EQ(run.status, 0) << run.err;
  return root;
}

std::set<std::string> names_in(const std::string& directory, const std::string& suffix) {
  std::set<std::string> names;
  if (!fs::is_directory(directory)) return names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename();
    if (name.ends_with(suffix)) names.insert(name.substr(0, name.size() - suffix.size()));
  }
  return names;
}

TEST(Package, ShipsExactlyTheBuiltProgramsEachWithItsManPage) {
  TempDir dir;
  std::string root = unpack(package(), dir);
  const std::set<std::string> expected = {"calibrate-iterations", "derive-key", "random-hex"};
  EXPECT_EQ(names_in(root + "/usr/bin", ""), expected);
  EXPECT_EQ(names_in(root + "/usr/share/man/man1", ".1.gz"), expected);
  EXPECT_TRUE(fs::exists(root + "/usr/share/doc/pbkdf-toolkit/copyright"));
}

TEST(Package, ProgramsAndManPagesWorkFromTheUnpackedRoot) {
  TempDir dir;
  std::string root = unpack(package(), dir);
  RunOptions passphrase;
  passphrase.stdin_bytes = "password\n";
  // RFC 6070, the first PBKDF2-HMAC-SHA1 vector.
  RunResult derived =
      run_program(root + "/usr/bin/derive-key", {"73616c74", "1", "20"}, passphrase);
  EXPECT_EQ(derived.status, 0) << derived.err;
  EXPECT_EQ(derived.out, "0c60c80f961f0e71f3a9b524af6012062fe037a6\n");
  RunResult random = run_program(root + "/usr/bin/random-hex", {"16"});
  EXPECT_EQ(random.status, 0) << random.err;
  EXPECT_TRUE(std::regex_match(random.out, std::regex("[0-9a-f]{32}"))) << random.out;
  RunResult count = run_program(root + "/usr/bin/calibrate-iterations", {"2000"});
  EXPECT_EQ(count.status, 0) << count.err;
  EXPECT_TRUE(std::regex_match(count.out, std::regex("[1-9][0-9]*\n"))) << count.out;
  for (const std::string& program : names_in(root + "/usr/share/man/man1", ".1.gz")) {
    RunOptions plain;
    plain.environment = {"MANWIDTH=80"};
    RunResult page = run_program("/usr/bin/man",
                                 {"-l", root + "/usr/share/man/man1/" + program + ".1.gz"}, plain);
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.err, "");
    // Justified: the blanks around the dash may be doubled.
    EXPECT_TRUE(std::regex_search(page.out, std::regex("\n {7}" + program + " +- "))) << page.out;
    EXPECT_NE(page.out.find("pbkdf-toolkit " TOOLKIT_VERSION), std::string::npos) << page.out;
  }
}

// The package names its dependencies by hand; dpkg-shlibdeps says what the binaries
// really link. A program that starts to need a newer libc must raise the libc6 version.
TEST(Package, DependenciesCoverWhatTheBinariesLink) {
  TempDir dir;
  std::string deb = package();
  std::string root = unpack(deb, dir);
  RunResult depends = run_program("/usr/bin/dpkg-deb", {"-f", deb, "Depends"});
  ASSERT_EQ(depends.status, 0) << depends.err;
  std::smatch libc;
  ASSERT_TRUE(std::regex_search(depends.out, libc, std::regex(R"(libc6 \(>= ([^)]+)\))")))
      << depends.out;
  EXPECT_NE(depends.out.find("libgcrypt20 (>= 1.5.0)"), std::string::npos) << depends.out;

  RunResult arch = run_program("/usr/bin/dpkg-deb", {"-f", deb, "Architecture"});
  RunResult libs = run_program("/usr/bin/dpkg-query",
                               {"-W", "libgcrypt20:" + arch.out.substr(0, arch.out.find('\n'))});
  if (libs.status != 0)
    GTEST_SKIP() << "dpkg-shlibdeps needs the package's libraries installed for " << arch.out;
  RunResult needed = run_program("/bin/sh", {"-c",
                                             "cd \"$1\" && mkdir debian && touch debian/control && "
                                             "dpkg-shlibdeps -O \"$2\"/usr/bin/*",
                                             "sh", dir.path(), root});
  ASSERT_EQ(needed.status, 0) << needed.err;
  std::smatch needed_libc;
  ASSERT_TRUE(std::regex_search(needed.out, needed_libc, std::regex(R"(libc6 \(>= ([^)]+)\))")))
      << needed.out;
  RunResult covers = run_program("/usr/bin/dpkg",
                                 {"--compare-versions", libc[1].str(), "ge", needed_libc[1].str()});
  EXPECT_EQ(covers.status, 0) << "Depends has libc6 >= " << libc[1] << ", the binaries need "
                              << needed_libc[1];
  if (needed.out.find("libgcrypt20") != std::string::npos) {
    EXPECT_NE(depends.out.find("libgcrypt20"), std::string::npos);
  }
}

// Every tag lintian has, pedantic and experimental ones included, is a finding: the
// package has none (the reason for any that is accepted goes in cmake/package.cmake).
TEST(Package, LintianFindsNothing) {
#ifdef TOOLKIT_SANITIZED
  GTEST_SKIP() << "the sanitizer build's programs are not the ones a package ships";
#endif
  RunResult run = run_program("/usr/bin/lintian",
                              {"--pedantic", "--info", "--display-experimental", package()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

// Nothing of the builder's directory, umask or clock reaches the package: two builds
// from the sources, in directories of different names and lengths, under umasks 022
// and 077, at one SOURCE_DATE_EPOCH, give the same bytes.
TEST(Package, IsTheSameBytesFromAnotherDirectoryUnderAnotherUmask) {
#ifdef TOOLKIT_SANITIZED
  GTEST_SKIP() << "builds the package from the sources itself, as the normal build's run does";
#endif
  TempDir dir;
  RunResult run = run_program(
      "/bin/sh", {"-c",
                  R"(set -e
          source=$1 scratch=$2 cmake=$3 generator=$4
          export SOURCE_DATE_EPOCH=1796774400
          build() {
            (umask "$2"
             "$cmake" -S "$source" -B "$1" -G "$generator" -DBUILD_TESTING=OFF >/dev/null
             "$cmake" --build "$1" -j2 >/dev/null
             cd "$1" && "$cmake" --build . --target package >/dev/null)
          }
          build "$scratch/a" 022
          build "$scratch/another-build-directory" 077
          sha256sum "$scratch"/a/*.deb "$scratch"/another-build-directory/*.deb
          cmp "$scratch"/a/*.deb "$scratch"/another-build-directory/*.deb)",
                  "sh", TOOLKIT_SOURCE_DIR, dir.path(), CMAKE_PATH, CMAKE_GENERATOR_NAME});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

}  // namespace
