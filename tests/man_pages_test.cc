// SPDX-License-Identifier: MIT
// The manual pages as groff, mandoc and man-db read them: not one warning, a NAME line that
// apropos can index, the sections a reader looks for, and this build's version.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace {

const char* const kPrograms[] = {TOOLKIT_PROGRAM_NAMES};

std::string page_of(const std::string& program) {
  return std::string(TOOLKIT_BUILD_DIR) + "/man/" + program + ".1";
}

TEST(ManPages, RenderWithoutAnyWarningOfGroffOrMandoc) {
  // The terminal device breaks lines differently from the default one, so a line
  // that cannot be broken may warn on one only. mandoc's lint adds the style rules
  // (a date in .TH, no input line over 80 bytes) that groff does not check.
  const std::vector<std::vector<std::string>> checkers = {
      {"/usr/bin/groff", "-man", "-ww", "-z", "-Tps"},
      {"/usr/bin/groff", "-man", "-ww", "-z", "-Tutf8"},
      {"/usr/bin/mandoc", "-Tlint", "-Wall"}};
  for (const char* program : kPrograms) {
    for (const std::vector<std::string>& checker : checkers) {
      std::vector<std::string> args(checker.begin() + 1, checker.end());
      args.push_back(page_of(program));
      RunResult run = run_program(checker[0], args);
      EXPECT_EQ(run.status, 0) << program << " " << checker.back() << run.out << run.err;
      EXPECT_EQ(run.out + run.err, "") << program << " " << checker.back();
    }
  }
}

// The sources are read in an 80-column editor like the rest of the code; mandoc sees
// only the configured pages, not these sources.
TEST(ManPages, SourceLinesFitIn80Columns) {
  for (const std::string program : kPrograms) {
    std::istringstream source(read_file(TOOLKIT_SOURCE_DIR "/man/" + program + ".1.in"));
    int number = 0;
    for (std::string line; std::getline(source, line);) {
      ++number;
      EXPECT_LE(line.size(), 80u) << program << ".1.in:" << number << ": " << line;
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
      // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "\n" + string.
      std::string heading = "\n";
      heading.append(section).append("\n");
      EXPECT_NE(run.out.find(heading), std::string::npos) << program << " lacks " << section;
    }
    EXPECT_NE(run.out.find("\npbkdf-toolkit " TOOLKIT_VERSION " "), std::string::npos)
        << program << ": footer without version " TOOLKIT_VERSION;
  }
}

}  // namespace
