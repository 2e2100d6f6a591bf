/*
 * Pins the rules for DOS-style names by example: how a path splits and joins, which names a
 * pattern takes, and how a name asked for in one spelling finds an entry stored in another. The
 * first three tests call functions on literals alone; the last fills an in-memory file system of
 * its own and runs the lookups against it, so nothing carries over between tests.
 */
#include "text/dos_names.h"

#include <gtest/gtest.h>

#include "fakes/fake_files.h"

namespace trackr {
namespace {

TEST(DosNames, SplitPathTakesTheLastComponent) {
  const struct {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"ECHO.IN", "", "ECHO.IN"},
      {"MAIL/SYSOP.IN", "MAIL", "SYSOP.IN"},
      {"MAIL\\SYSOP.IN", "MAIL", "SYSOP.IN"},  // "\" stands for "/"
      {"/ECHO.IN", "/", "ECHO.IN"},
      {"a/b/", "a/b", ""},
      {"", "", ""},
  };
  // The root keeps its slash as the directory, since "" already stands for a path without one.
  // JoinPath("/", "A") relies on that difference to give "/A", not "A".
  for (const auto& c : cases) {
    SplitName split = SplitPath(c.path);
    EXPECT_EQ(split.directory, c.directory) << c.path;
    EXPECT_EQ(split.name, c.name) << c.path;
  }
}

TEST(DosNames, PatternsMatchTheNameAndExtensionFields) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"ECHO.IN", "echo.in", true},   {"ECHO.IN", "ECHO.OUT", false},
      {"*.IN", "PING.IN", true},      {"*.IN", "PING", false},
      {"ECHO.*", "ECHO", true},       {"ECHO.*", "ECHO.OUT", true},
      {"E?HO.IN", "ECHO.IN", true},   {"ECHO?.IN", "ECHO.IN", true},  // "?" takes the field's end
      {"ECH?.IN", "ECHOS.IN", false}, {"*", "ECHO", true},
      {"*", "ECHO.IN", false},        {"*.*", "ECHO.IN", true},
  };
  // Name and extension are matched apart: "*" has no extension field, so it refuses ECHO.IN, while
  // "ECHO.*" accepts an empty extension. In "ECH?.IN" the "?" takes the O of ECHOS and the S is
  // left over.
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
  EXPECT_TRUE(HasWildcards("*.IN"));
  EXPECT_TRUE(HasWildcards("ECH?"));
  EXPECT_FALSE(HasWildcards("ECHO.IN"));
}

TEST(DosNames, CaseIsIgnoredForAsciiLettersOnly) {
  EXPECT_TRUE(EqualsIgnoringCase("echo.in", "ECHO.IN"));
  EXPECT_FALSE(EqualsIgnoringCase("ECHO", "ECHO.IN"));
  EXPECT_FALSE(EqualsIgnoringCase("\xe9", "\xc9"));  // é and É in Latin-1 are other bytes
  EXPECT_EQ(JoinPath("", "A"), "A");
  EXPECT_EQ(JoinPath("/", "A"), "/A");
  EXPECT_EQ(JoinPath("MAIL", "A"), "MAIL/A");
}

// The exact spelling first, else any case; found files are bare names. Hidden files and
// directories are never counted, except a hidden file named exactly where deletion asks.
TEST(DosNames, FindingEntriesAndNormalFiles) {
  FakeFileSystem files;
  files.AddFile("echo.in", "a");
  files.AddFile("ECHO.IN", "b");
  files.AddFile(".IN", "");
  files.AddDirectory("Mail");
  files.AddFile("Mail/Sysop.in", "");
  files.AddDirectory("PING.IN");

  EXPECT_EQ(FindEntry(files, "", "ECHO.IN"), "ECHO.IN");
  EXPECT_EQ(FindEntry(files, "", "Echo.In"), "ECHO.IN");  // the first in name order
  EXPECT_EQ(FindEntry(files, "", "NONE"), std::nullopt);
  // The stored spelling comes back, not the one asked for.
  EXPECT_EQ(FindDirectory(files, "MAIL"), "Mail");
  EXPECT_EQ(FindDirectory(files, "MAIL/NONE"), std::nullopt);
  EXPECT_EQ(FindNormalFiles(files, "Mail", "SYSOP.IN"), std::vector<std::string>{"Sysop.in"});
  // Both spellings match, upper case first in byte order.
  EXPECT_EQ(FindNormalFiles(files, "", "*.IN"), (std::vector<std::string>{"ECHO.IN", "echo.in"}));
  EXPECT_TRUE(FindNormalFiles(files, "", ".IN").empty());
  EXPECT_EQ(FindNormalFiles(files, "", ".IN", HiddenFiles::kKeptWhenNamedExactly),
            std::vector<std::string>{".IN"});
  EXPECT_TRUE(FindNormalFiles(files, "", "PING.IN").empty());
}

}  // namespace
}  // namespace trackr
