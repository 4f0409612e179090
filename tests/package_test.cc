// SPDX-License-Identifier: MIT
// The Debian package as a user gets it, built by cpack and unpacked with dpkg-deb into
// a scratch root, its programs and pages run from there; and `make uninstall`'s script.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "tests/program_runner.h"

namespace fs = std::filesystem;

namespace {

// Builds the package into `dir` and returns its path.
std::string build_package(const TempDir& dir) {
  RunResult run = run_program(
      CPACK_PATH,
      {"-G", "DEB", "--config", TOOLKIT_BUILD_DIR "/CPackConfig.cmake", "-B", dir.path() + "/out"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path() + "/out")) {
    if (entry.path().extension() == ".deb") return entry.path();
  }
  ADD_FAILURE() << "cpack made no .deb: " << run.out;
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
  std::string root = unpack(build_package(dir), dir);
  const std::set<std::string> expected = {"calibrate-iterations", "derive-key", "random-hex"};
  EXPECT_EQ(names_in(root + "/usr/bin", ""), expected);
  EXPECT_EQ(names_in(root + "/usr/share/man/man1", ".1.gz"), expected);
  EXPECT_TRUE(fs::exists(root + "/usr/share/doc/pbkdf-toolkit/copyright"));
}

TEST(Package, ProgramsAndManPagesWorkFromTheUnpackedRoot) {
  TempDir dir;
  std::string root = unpack(build_package(dir), dir);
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
  std::string deb = build_package(dir);
  std::string root = unpack(deb, dir);
  RunResult depends = run_program("/usr/bin/dpkg-deb", {"-f", deb, "Depends"});
  ASSERT_EQ(depends.status, 0) << depends.err;
  std::smatch libc;
  ASSERT_TRUE(std::regex_search(depends.out, libc, std::regex(R"(libc6 \(>= ([^)]+)\))")))
      << depends.out;
  EXPECT_NE(depends.out.find("libgcrypt20 (>= 1.5.0)"), std::string::npos) << depends.out;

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

// A staged install of two files of ours beside one that is not, as `make install` with
// PREFIX=/opt/t DESTDIR=<dir>/stage leaves it; CMake writes no final line feed.
struct StagedInstall {
  TempDir dir;
  std::string stage = dir.path() + "/stage";
  std::string manifest;
  StagedInstall() {
    fs::create_directories(stage + "/opt/t/bin");
    fs::create_directories(stage + "/opt/t/share/doc/pbkdf-toolkit/examples");
    dir.write_file("stage/opt/t/bin/derive-key", "program");
    dir.write_file("stage/opt/t/bin/someone-elses", "program");
    dir.write_file("stage/opt/t/share/doc/pbkdf-toolkit/examples/passphrase-encrypt", "example");
    manifest = dir.write_file("install_manifest.txt",
                              "/opt/t/bin/derive-key\n"
                              "/opt/t/share/doc/pbkdf-toolkit/examples/passphrase-encrypt");
  }
  RunResult uninstall(const std::string& prefix) {
    return run_program("/bin/sh",
                       {TOOLKIT_SOURCE_DIR "/scripts/uninstall", manifest, prefix, stage});
  }
};

TEST(Uninstall, RemovesTheListedFilesUnderDestdirAndOnlyTheToolkitsDirectories) {
  StagedInstall install;
  RunResult run = install.uninstall("/opt/t/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(install.stage + "/opt/t/bin/derive-key"));
  EXPECT_FALSE(fs::exists(install.stage + "/opt/t/share/doc/pbkdf-toolkit"));
  EXPECT_TRUE(fs::exists(install.stage + "/opt/t/bin/someone-elses"));
  EXPECT_TRUE(fs::exists(install.stage + "/opt/t/share/doc"));
}

TEST(Uninstall, RefusesAnInstallUnderAnotherPrefixAndRemovesNothing) {
  // "/op" is a prefix of the text "/opt/t" but not a directory above it.
  for (const char* prefix : {"/usr/local", "/op", "/opt/t/bin"}) {
    StagedInstall install;
    RunResult run = install.uninstall(prefix);
    EXPECT_EQ(run.status, 1) << prefix;
    EXPECT_NE(run.err.find("is not under PREFIX"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(install.stage + "/opt/t/bin/derive-key")) << prefix;
  }
}

}  // namespace
