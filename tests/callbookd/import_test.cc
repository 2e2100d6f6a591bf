/*
 * Runs Import on small source files and checks what it stores, what it reports and what it throws.
 * The helpers build CSV, EN.dat and HD.dat text, Write puts it into the scratch directory and
 * returns the path, and Import loads the files into a Store. FirstName then shows which names
 * arrived, while the ImportReport gives the kind and counts of each source and FormatReport turns
 * it into text with reasons for bad lines. The last tests cover the progress output and the
 * permissions of the database files.
 */
#include "callbookd/import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "callbookd/store.h"
#include "test_support.h"

namespace callbookd {
namespace {

using trackr::testing::ScratchDir;
using trackr::testing::WriteFileBytes;

// An EN.dat record as the FCC writes it: 30 fields, the call in the 5th, the first name in the
// 9th.
// Appended piece by piece: g++ 12 at -O3 takes "literal" + std::to_string(...) for an
// overlapping copy (a false -Wrestrict).
std::string EnLine(int id, const std::string& call, const std::string& first_name) {
  // EnLine(1, "K0ABC", "Mary") starts EN|1|||K0ABC|L|L001|Mary Doe|Mary|Q. An empty first name
  // leaves field 9 empty but the number of fields unchanged, so only the missing name makes such a
  // record bad.
  std::string line = "EN|";
  line += std::to_string(id) + "|||" + call + "|L|L00" + std::to_string(id) + "|" + first_name +
          " Doe|" + first_name + "|Q|Doe|||||1 Main St|Anytown|CT|06000|||000|" +
          std::to_string(9000000 + id) + "|I|||||||";
  return line;
}

// An HD.dat record: the licence status in the 6th field.
std::string HdLine(int id, const std::string& call, const std::string& status) {
  // HdLine(10, "N0CALL", "A") starts HD|10|||N0CALL|A|HA. The id has to be the one given to EnLine
  // for the two records to describe the same licence.
  return "HD|" + std::to_string(id) + "|||" + call + "|" + status +
         "|HA|01/02/2020|01/02/2030|||||||||||||||||||||||||||||||||||||||||";
}

std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

class CallbookdImport : public ::testing::Test {
 protected:
  CallbookdImport() : store_(scratch_.File("callbook.db")) {}

  std::string Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(scratch_.File(name), bytes);
    return scratch_.File(name);
  }

  // store_ opens its file inside scratch_, so scratch_ is declared first and outlives it.
  ScratchDir scratch_;
  Store store_;
};

TEST_F(CallbookdImport, CsvLoadsTrimmedUpperCaseCallsAndSkipsBadLines) {
  // Five lines are good: N0CALL, K0ABC, KA0AAA/P, KB0-B and K0UTF. Nine are bad, and the header
  // and the blank line count as neither.
  std::string csv = Write(
      "friends.csv",
      Lines({"call,first_name", " N0CALL , John ", "k0abc,Mary Ann", "",  // a blank line is no data
             ",Nobody", "W0 XYZ,Spaced", "W0XYZ!,Shouty", "W0XYZ,", "W0XYZ", "W0XYZ,Two,Names",
             "KA0AAA/P,Pete", "KB0-B,Dash", "K0EVIL,A\x1b[2J", "K0BELL,Bell\x07", "K0DEL,Del\x7f",
             "K0UTF,Andr\xc3\xa9"}));
  ImportReport report = Import(store_, {csv}, nullptr);

  ASSERT_EQ(report.sources.size(), 1u);
  EXPECT_EQ(report.sources[0].kind, SourceKind::kCsv);
  EXPECT_EQ(report.sources[0].loaded, 5u);
  EXPECT_EQ(report.sources[0].bad, 9u);
  EXPECT_EQ(store_.FirstName("N0CALL"), "John");
  EXPECT_EQ(store_.FirstName("K0ABC"), "Mary Ann");
  EXPECT_EQ(store_.FirstName("KA0AAA/P"), "Pete");
  EXPECT_EQ(store_.FirstName("KB0-B"), "Dash");
  EXPECT_EQ(store_.FirstName("W0XYZ"), std::nullopt);
  EXPECT_EQ(store_.FirstName("K0EVIL"), std::nullopt);
  EXPECT_EQ(store_.FirstName("K0UTF"), "Andr\xc3\xa9");  // other alphabets are no control bytes
  const std::string kCallSignCharacter =
      "the call sign holds a character other than a letter, a digit, / or -";
  EXPECT_EQ(FormatReport(report), "loaded 5 call signs from " + csv +
                                      " (9 bad lines skipped)\n"
                                      "  line 5: no call sign\n"
                                      "  line 6: " +
                                      kCallSignCharacter +
                                      "\n"
                                      "  line 7: " +
                                      kCallSignCharacter +
                                      "\n"
                                      "  line 8: no first name\n"
                                      "  line 9: 1 field, not 2 (call,first_name)\n"
                                      "  and 4 more\n"
                                      "loaded 5 call signs in total (9 bad lines skipped)\n");
}

// RFC 4180 quoting: quotes are no part of a name, a quoted field may hold a comma, "" is a
// quote; a quote left open or text after a closing quote makes the line bad.
TEST_F(CallbookdImport, CsvFieldsMayBeQuoted) {
  // The name drives both checks: what is stored, and whether one bad line is counted. A quoted
  // comma does not split a field, yet W0TRI is bad because c makes a third one. A quote inside an
  // unquoted field, as in W0MID, is bad as well.
  const struct {
    const char* line;
    const char* call;
    std::optional<std::string> name;  // nothing: a bad line
  } cases[] = {
      {"W0XYZ,\"Sam\"", "W0XYZ", "Sam"},
      {"\"W0ABC\",\"Mary, Ann\"", "W0ABC", "Mary, Ann"},
      {"W0QQ,\"Say \"\"Hi\"\"\"", "W0QQ", "Say \"Hi\""},
      {" \"W0SP\" , \"Al\" ", "W0SP", "Al"},
      {"W0OPEN,\"Sam", "W0OPEN", std::nullopt},
      {"W0JUNK,\"Sam\"x", "W0JUNK", std::nullopt},
      {"W0MID,Sa\"m", "W0MID", std::nullopt},
      {"W0TRI,\"a,b\",c", "W0TRI", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Store store(scratch_.File(std::string(c.call) + ".db"));
    std::string csv = Write("quoted.csv", Lines({"call,first_name", c.line}));
    ImportReport report = Import(store, {csv}, nullptr);
    EXPECT_EQ(store.FirstName(c.call), c.name);
    EXPECT_EQ(report.bad, c.name ? 0u : 1u);
  }
}

// Each bad line is named with what is wrong with it, so that it can be mended.
TEST_F(CallbookdImport, ABadLineSaysWhyItIsBad) {
  const struct {
    const char* line;
    const char* why;
  } cases[] = {
      {",Nobody", "no call sign"},
      {"W0XYZ!,Shouty", "the call sign holds a character other than a letter, a digit, / or -"},
      {"W0XYZ,", "no first name"},
      {"W0XYZ,Bell\x07", "the first name holds a control byte"},
      {"W0XYZ", "1 field, not 2 (call,first_name)"},
      {"W0XYZ,Two,Names", "3 fields, not 2 (call,first_name)"},
      {"W0OPEN,\"Sam", "a quote is left open, or text follows a closing quote"},
      {"W0JUNK,\"Sam\"x", "a quote is left open, or text follows a closing quote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string csv = Write("bad.csv", Lines({"call,first_name", "N0CALL,John", c.line}));
    EXPECT_EQ(FormatReport(Import(store_, {csv}, nullptr)),
              "loaded 1 call sign from " + csv + " (1 bad line skipped)\n  line 3: " + c.why +
                  "\nloaded 1 call sign in total (1 bad line skipped)\n");
  }
}

TEST_F(CallbookdImport, CrLfLinesAndAByteOrderMarkAreRead) {
  // The mark stands right before the header, which must still be recognised. In the CSV the CR
  // directly follows the name; in the EN record it lands in the last field, far behind field 9.
  std::string csv =
      Write("dos.csv", "\xEF\xBB\xBF" + Lines({"call,first_name", "N0CALL,John"}, "\r\n"));
  std::string en = Write("EN.dat", Lines({EnLine(1, "K0ABC", "Mary")}, "\r\n"));
  ImportReport report = Import(store_, {csv, en}, nullptr);
  EXPECT_EQ(report.loaded, 2u);
  EXPECT_EQ(report.bad, 0u);
  // No CR left on the name, which would reach the board's replies.
  EXPECT_EQ(store_.FirstName("N0CALL"), "John");
  EXPECT_EQ(store_.FirstName("K0ABC"), "Mary");
}

TEST_F(CallbookdImport, EnDatWithoutHdDatLoadsEveryGoodRecord) {
  // Without HD.dat there is no licence status to filter by. The W1AW line has 8 fields, one short
  // of the first name in field 9; the XX line has enough fields, so only its type makes it bad.
  std::string en = Write("EN.dat", Lines({EnLine(1, "N0CALL", "JOHN"), EnLine(2, "K0ABC", "MARY"),
                                          EnLine(3, "W0XYZ", ""),           // a club: no first name
                                          EnLine(4, "", "NOCALL"),          // no call sign
                                          "EN|5|||W1AW|L|L005|Short Line",  // too few fields
                                          "XX|6|||N0XX|L|L|N|NAME|"}));     // not an EN record
  ImportReport report = Import(store_, {en}, nullptr);
  EXPECT_EQ(report.sources[0].kind, SourceKind::kUlsEntities);
  EXPECT_EQ(report.sources[0].loaded, 2u);
  EXPECT_EQ(report.sources[0].bad, 4u);
  EXPECT_EQ(store_.FirstName("N0CALL"), "JOHN");
  EXPECT_EQ(store_.FirstName("K0ABC"), "MARY");
  EXPECT_EQ(FormatReport(report), "loaded 2 call signs from " + en +
                                      " (4 bad lines skipped)\n"
                                      "  line 3: no first name\n"
                                      "  line 4: no call sign\n"
                                      "  line 5: fewer than 9 fields\n"
                                      "  line 6: not an EN record\n"
                                      "loaded 2 call signs in total (4 bad lines skipped)\n");
}

TEST_F(CallbookdImport, HdDatKeepsOnlyActiveLicencesWhereverItStands) {
  // Record 11 is expired, 12 is cancelled and 13 has no HD record at all, which gives the 3 not
  // active. Record 14 has no HD record either, but its missing first name takes precedence, so it
  // counts as the bad line.
  std::string en = Write("EN.dat", Lines({EnLine(10, "N0CALL", "JOHN"), EnLine(11, "K0ABC", "MARY"),
                                          EnLine(12, "W0XYZ", "WALT"), EnLine(13, "N0NEW", "NED"),
                                          EnLine(14, "N0BAD", "")}));
  std::string hd =
      Write("HD.dat", Lines({HdLine(10, "N0CALL", "A"), HdLine(11, "K0ABC", "E"),  // expired
                             HdLine(12, "W0XYZ", "C"),                             // cancelled
                             "HD|", "HD|x|||N0XX|A|HA"},
                            "\r\n"));
  // HD.dat named last still filters EN.dat named before it.
  ImportReport report = Import(store_, {en, hd}, nullptr);

  EXPECT_EQ(store_.FirstName("N0CALL"), "JOHN");
  for (const char* call : {"K0ABC", "W0XYZ", "N0NEW", "N0BAD"}) {
    EXPECT_EQ(store_.FirstName(call), std::nullopt) << call;
  }
  EXPECT_EQ(report.sources[1].kind, SourceKind::kUlsHeaders);
  EXPECT_EQ(report.loaded, 1u);
  // The total adds the bad lines of both files, 1 + 2 = 3, and leaves out the records that are not
  // active.
  EXPECT_EQ(FormatReport(report), "loaded 1 call sign from " + en +
                                      " (3 not active, 1 bad line skipped)\n"
                                      "  line 5: no first name\n"
                                      "read 1 active licence from " +
                                      hd +
                                      " (2 bad lines skipped)\n"
                                      "  line 4: fewer than 6 fields\n"
                                      "  line 5: no system identifier (a number) in field 2\n"
                                      "loaded 1 call sign in total (3 bad lines skipped)\n");
}

// The manual's example of the licence dump's fields loads what the manual says it does.
TEST_F(CallbookdImport, TheManualsLicenceDumpExampleLoadsWhatItSays) {
  std::istringstream manual(
      trackr::testing::ReadFileBytes(std::string(TRACKR_SOURCE_DIR) + "/docs/man/callbookd.8"));
  std::string en, hd, line;
  while (std::getline(manual, line)) {
    // The example is taken from the manual page itself, so editing it there can fail this test.
    // rfind from position 0 tests for a prefix, which means that an indented example line would be
    // passed over.
    if (line.rfind("EN|", 0) == 0) en += line + "\n";
    if (line.rfind("HD|", 0) == 0) hd += line + "\n";
  }
  const std::string en_path = Write("EN.dat", en);
  const std::string hd_path = Write("HD.dat", hd);
  ImportReport report = Import(store_, {en_path, hd_path}, nullptr);
  EXPECT_EQ(FormatReport(report),
            "loaded 1 call sign from " + en_path + " (1 not active, 0 bad lines skipped)\n" +
                "read 1 active licence from " + hd_path + " (0 bad lines skipped)\n" +
                "loaded 1 call sign in total (0 bad lines skipped)\n");
  EXPECT_EQ(store_.FirstName("N0CALL"), "JOHN");
  EXPECT_EQ(store_.FirstName("W0OLD"), std::nullopt);
}

TEST_F(CallbookdImport, ImportingAgainReplacesNamesAndKeepsTheRest) {
  Import(store_, {Write("a.csv", Lines({"call,first_name", "N0CALL,John", "K0ABC,Mary"}))},
         nullptr);
  // The lower-case n0call is folded to N0CALL, so it replaces John instead of adding a second
  // call. K0ABC is not in b.csv and stays, as an import does not clear the store.
  Import(store_, {Write("b.csv", Lines({"call,first_name", "n0call,Jack"}))}, nullptr);
  EXPECT_EQ(store_.FirstName("N0CALL"), "Jack");
  EXPECT_EQ(store_.FirstName("K0ABC"), "Mary");
  // Within one import the later line wins too.
  Import(store_, {Write("c.csv", Lines({"call,first_name", "W0XYZ,Walt", "W0XYZ,Wanda"}))},
         nullptr);
  EXPECT_EQ(store_.FirstName("W0XYZ"), "Wanda");
}

TEST_F(CallbookdImport, AFailingSourceLeavesTheStoreAsItWas) {
  std::string good = Write("good.csv", Lines({"call,first_name", "N0CALL,John"}));
  struct Case {
    std::string path;
    std::string message;
  };
  // The first two files can be read but are not accepted as a source; the third cannot be opened.
  // A directory can be opened for reading and fails only at the read, hence the different message.
  const Case cases[] = {
      {Write("notes.txt", "shopping list\n"), "import(" + scratch_.File("notes.txt") + "): "},
      {Write("empty.dat", ""), "import(" + scratch_.File("empty.dat") + "): "},
      {scratch_.File("missing.csv"),
       "open(" + scratch_.File("missing.csv") + "): No such file or directory"},
      {scratch_.path(), "read(" + scratch_.path() + "): Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      // The good file comes first and would load by itself, so finding no N0CALL afterwards shows
      // that one import is all or nothing across its sources.
      Import(store_, {good, c.path}, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
    EXPECT_EQ(store_.FirstName("N0CALL"), std::nullopt);
  }
}

TEST_F(CallbookdImport, ProgressIsShownEveryHundredThousandLinesAndWiped) {
  std::string text;
  // 250000 lines pass the marks at 100000 and 200000 but not the one at 300000. N followed by the
  // counter gives each line a valid call of its own.
  for (int i = 0; i < 250000; ++i) {
    std::string call = "N";
    call += std::to_string(i);
    text += EnLine(i, call, "NAME") + "\n";
  }
  std::string en = Write("EN.dat", text);
  std::ostringstream progress;
  Import(store_, {en}, &progress);
  std::string shown = progress.str();
  EXPECT_NE(shown.find("\r" + en + ": 100000 lines"), std::string::npos);
  EXPECT_NE(shown.find("\r" + en + ": 200000 lines"), std::string::npos);
  EXPECT_EQ(shown.find("300000"), std::string::npos);
  // Each progress message starts with a CR to overwrite the one before; the final CR leaves the
  // cursor at the start of the line.
  EXPECT_EQ(shown.back(), '\r');
}

// The callbook names people: the database, its -wal and -shm and the directories made for it
// are the owner's alone; one of ours left more open is tightened.
TEST_F(CallbookdImport, TheDatabaseIsPrivateToItsOwner) {
  const std::string db = scratch_.File("made/here/callbook.db");
  auto mode = [](const std::string& path) {
    struct stat info;
    // 07777 drops the file type and keeps the permission bits. A failed stat gives 0, which equals
    // no expected mode, so a missing -wal or -shm fails the check.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
  };
  {
    // The files are looked at while the store is open, because SQLite normally removes -wal and
    // -shm when the last connection closes.
    Store store(db);
    Import(store, {Write("calls.csv", Lines({"call,first_name", "N0CALL,John"}))}, nullptr);
    for (const std::string& file : {db, db + "-wal", db + "-shm"}) {
      EXPECT_EQ(mode(file), 0600u) << file;
    }
  }
  EXPECT_EQ(mode(scratch_.File("made/here")), 0700u);
  EXPECT_EQ(mode(scratch_.File("made")), 0700u);
  // Group and other bits go and the owner's stay as they are: 0777 becomes 0700, keeping the
  // execute bit, and 0400 gains no write bit.
  const struct {
    unsigned before, after;
  } cases[] = {{0644, 0600}, {0660, 0600}, {0777, 0700}, {0600, 0600}, {0400, 0400}};
  for (const auto& c : cases) {
    ::chmod(db.c_str(), c.before);
    // Opening an existing database is enough to tighten it; no import runs here.
    Store store(db, Store::OpenMode::kExisting);
    EXPECT_EQ(mode(db), c.after) << std::oct << c.before;
  }
}

}  // namespace
}  // namespace callbookd
