// SPDX-License-Identifier: MIT
// The manual pages as groff and man-db read them: not one warning, a NAME line that
// apropos can index, the sections a reader looks for, and this build's version.
#include <gtest/gtest.h>

#include "tests/program_runner.h"

namespace {

const char* const kPrograms[] = {TOOLKIT_PROGRAM_NAMES};

std::string page_of(const std::string& program) {
  return std::string(TOOLKIT_BUILD_DIR) + "/man/" + program + ".1";
}

TEST(ManPages, RenderWithoutAnyGroffWarning) {
  for (const char* program : kPrograms) {
    // The terminal device breaks lines differently from the default one, so a line
    // that cannot be broken may warn on one only.
    for (const char* device : {"-Tps", "-Tutf8"}) {
      RunResult run =
          run_program("/usr/bin/groff", {"-man", "-ww", "-z", device, page_of(program)});
      EXPECT_EQ(run.status, 0) << program << " " << device;
      EXPECT_EQ(run.err, "") << program << " " << device;
    }
  }
}

TEST(ManPages, NameLineIsOneThatAproposCanIndex) {
  for (const std::string program : kPrograms) {
    RunResult run = run_program("/usr/bin/lexgrog", {page_of(program)});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.rfind(page_of(program) + ": \"" + program + " - ", 0), 0u) << run.out;
  }
}

TEST(ManPages, HaveEverySectionAndThisBuildsVersionInTheFooter) {
  for (const std::string program : kPrograms) {
    RunResult run = run_program("/usr/bin/groff", {"-man", "-Tutf8", "-P-cbou", page_of(program)});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "ARGUMENTS", "EXIT STATUS",
                                "DIAGNOSTICS", "EXAMPLES", "SECURITY", "SEE ALSO"}) {
      EXPECT_NE(run.out.find("\n" + std::string(section) + "\n"), std::string::npos)
          << program << " lacks " << section;
    }
    EXPECT_NE(run.out.find("\npbkdf-toolkit " TOOLKIT_VERSION " "), std::string::npos)
        << program << ": footer without version " TOOLKIT_VERSION;
  }
}

}  // namespace
