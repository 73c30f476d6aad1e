/*
 * Checks how a .RAL language file is chosen, read and closed, and how dates are formatted with the
 * month names it holds. A test writes LANGUAGE.RA and .RAL files to the fixture's drive, sets the
 * caller's language number, calls LoadLanguage, and then compares the fetched texts, the screen,
 * the log and the caller record. The language module and the records are shared state, so settings
 * come before LoadLanguage, and a loop that loads again calls ResetLanguage first. A number above
 * the file's count gives the built-in default, while a text whose bytes cannot be read comes back
 * empty; the damage tests rest on that difference.
 */
#include "door/bbs/language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/runtime.h"
#include "door/bbs/ral_test_file.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"
#include "platform/bios/bios.h"
#include "tests/screen_text.h"
#include "util/text.h"

namespace {

using ral_test::Text;

// Gives each test a start directory, a separate system directory and a log file on drive C:, so
// that a test decides by the files it writes which step of the search succeeds.
class LanguageTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    StartDir = "C:\\";
    BbsSystemDir = "C:\\RA\\";
    // The third fallback warning is also logged; with this name the tests can read it back as
    // TOLV.LOG.
    ConfigRecord.SetText(config::kLogFileName, "C:\\TOLV.LOG");
  }
  void TearDown() override {
    // Runs before the fixture is taken down, so that no language file stays open from a test that
    // loaded one. Some tests have closed it already, so CloseLanguage has to bear a second call.
    CloseLanguage();
    DoorFixture::TearDown();
  }

  // LoadLanguage takes the number from the caller record, so this must come before it. The number
  // is the 1-based place of a record in LANGUAGE.RA, and 0 counts as 1.
  void UseLanguage(std::uint8_t number) {
    CallerRecordForTests().SetByte(exitinfo::kLanguage, number);
  }

  // Language.Ra in the start directory with language 1 naming ENGLISH1.RAL, and that file.
  void InstallLanguage1(const std::vector<Text>& texts) {
    WriteFile("LANGUAGE.RA", ral_test::LanguageRecordBytes("English", "ENGLISH1.RAL", "C:\\TXT"));
    WriteFile("ENGLISH1.RAL", ral_test::FileBytes(texts));
  }

  // The local screen's rows as text, blanks at the end removed.
  std::vector<std::string> ScreenLines() const {
    std::vector<std::string> lines;
    const screen_text::Screen screen = screen_text::Screen::OfLocalScreen();
    for (const std::string& row : screen.rows()) {
      // Empty rows are dropped, so the result gives the order of the lines but not the rows they
      // stood on.
      if (!row.empty()) lines.push_back(row);
    }
    return lines;
  }
};

constexpr const char* kWarning1 = "Unable to use requested .RAL file. Trying language 1.";
constexpr const char* kWarning2 = "Unable to use language 1. Trying ENGLISH.RAL";
constexpr const char* kWarning3 =
    "WARNING: Unable to open any .RAL file. Some text may be suppressed!";

// Covers how a stored text is turned into a fetched one. Filler at the end (0 and 255) is cut off,
// but a 255 there also moves the colour code behind the first word: colour 14 with "YN= Continue?"
// and a final 255 gives "YN= `A14:Continue?", which leaves the key letters in front. A 255 inside
// the text stays in it and moves nothing.
TEST_F(LanguageTest, TextsReadBackWithFillerRemovedAndColourPlaced) {
  InstallLanguage1({
      {0, "Y Ja"},                                 // 1
      {14, "Hello"},                               // 2: colour in front
      {14, std::string("YN= Continue?\xFF", 14)},  // 3: a 255: colour after the first word
      {0, std::string("Trail\0\0\xFF\0", 9)},      // 4: filler at the end
      {3, "No\xFFWord"},                           // 5: a 255 inside, no blank: colour in front
      {5, ""},                                     // 6: empty but coloured: the code alone
      {0, ""},                                     // 7: empty, no default
      {0, std::string("\0\xFF", 2)},               // 8: only filler
      {9, "Last one\xFF"},                         // 9: the last text runs to the end of the file
  });
  UseLanguage(1);
  LoadLanguage();

  struct Case {
    std::uint16_t n;
    std::string expected;
  } cases[] = {
      {1, "Y Ja"},
      {2, "`A14:Hello"},
      {3, "YN= `A14:Continue?"},
      {4, "Trail"},
      {5, "`A3:No\xFFWord"},
      {6, "`A5:"},
      {7, ""},
      {8, ""},
      {9, "Last `A9:one"},
      {0, ""},          // no text 0, no default
      {10, ""},         // above N, no default
      {40, "minutes"},  // above N: the default
      {68, "YN= Continue? [Yes/no/=]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Printable(GetLanguageText(c.n)), Printable(ShortText(c.expected))) << "text " << c.n;
  }
  EXPECT_EQ(LanguageName(), "English");
  EXPECT_EQ(LanguageDisplayPath(), "C:\\TXT");
}

// An empty text with colour 0 counts as not filled in, so text 1 gives "Y Yes" although the file
// has an entry for it.
TEST_F(LanguageTest, EmptyFileTextTakesTheDefaultAndColourZeroAddsNoCode) {
  InstallLanguage1({{0, ""}, {0, "N Nee"}, {0, "plain"}});
  LoadLanguage();
  EXPECT_EQ(GetLanguageText(1), "Y Yes");
  EXPECT_EQ(GetLanguageText(2), "N Nee");
  EXPECT_EQ(GetLanguageText(3), "plain");
}

// With colours on, an empty text with a colour gives its code alone; with them off nothing is left
// of it, so the default steps in.
TEST_F(LanguageTest, ColourCodesCanBeSwitchedOff) {
  InstallLanguage1({{14, "Hello"}, {14, ""}});
  ColourLanguageTexts = false;
  LoadLanguage();
  EXPECT_EQ(GetLanguageText(1), "Hello");
  EXPECT_EQ(GetLanguageText(2), "N No");  // empty and uncoloured: the default
}

// Fetching needs no loaded file: the same number gives the default, then the file's text, then the
// default again once the file is closed.
TEST_F(LanguageTest, BeforeLoadingAndAfterClosingEveryTextIsItsDefault) {
  InstallLanguage1({{0, "Y Ja"}});
  EXPECT_EQ(GetLanguageText(1), "Y Yes");
  LoadLanguage();
  EXPECT_EQ(GetLanguageText(1), "Y Ja");
  CloseLanguage();
  EXPECT_EQ(GetLanguageText(1), "Y Yes");
}

TEST_F(LanguageTest, DefaultsKeepTheirBlanksAndColumns) {
  // This heading stands above columns of a list, so its length and the 0-based place of each word
  // are checked; one lost blank would shift what follows.
  ShortText heading = DefaultLanguageText(169);
  EXPECT_EQ(heading.size(), 66u);
  EXPECT_EQ(heading.Find("Line"), 29u);
  EXPECT_EQ(heading.Find("BaudRate"), 36u);
  EXPECT_EQ(heading.Find("Status"), 47u);
  EXPECT_EQ(heading.Find("Location"), 58u);
  EXPECT_EQ(DefaultLanguageText(98), "Choose a user (enter the line number): ");
  EXPECT_EQ(DefaultLanguageText(117), "ON ");
  EXPECT_EQ(DefaultLanguageText(274), "Delete ending   at line #");
  EXPECT_EQ(DefaultLanguageText(307), "To      :");
  EXPECT_EQ(DefaultLanguageText(322), "From    :");
  // Weekdays fill 251 to 257 from Sunday and months fill 384 to 395 from January, so the first and
  // last of each run pin the numbering. Month 12 is text 383 + 12 = 395.
  EXPECT_EQ(DefaultLanguageText(251), "Sunday");
  EXPECT_EQ(DefaultLanguageText(257), "Saturday");
  EXPECT_EQ(DefaultLanguageText(384), "Jan");
  EXPECT_EQ(DefaultLanguageText(395), "Dec");
  EXPECT_EQ(DefaultLanguageText(480), "DD-Mmm-YY");
  EXPECT_EQ(DefaultLanguageText(653), "Female");
  // Numbers without a default give an empty text: 0, gaps between the defaults, 654 just after
  // "Female", and the highest 16-bit value.
  for (std::uint16_t none : {0, 3, 72, 73, 473, 654, 65535}) {
    EXPECT_TRUE(DefaultLanguageText(none).empty()) << none;
  }
}

// ---- Choosing the language ----

struct FallbackCase {
  // Becomes the end of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::uint8_t caller_language;
  bool language_list;  // Language.Ra in the start directory: 1 ENGLISH1.RAL, 2 DUTCH.RAL
  bool dutch_file;     // DUTCH.RAL exists
  bool english1_file;  // ENGLISH1.RAL exists
  bool default_file;   // ENGLISH.RAL exists
  // The lines expected on the screen, in the order they are shown.
  std::vector<std::string> warnings;
  std::uint8_t stored_language;  // the caller record afterwards
  const char* text1;             // text 1 afterwards
  const char* language_name;
  // Total wait in milliseconds: 1000 after the first warning, no more for the second, and 2000
  // once the third is shown.
  std::uint64_t paused_ms;
};

// Each case runs as a test of its own with a new SetUp, so files and records of one case cannot
// help the next.
class LanguageFallbackTest : public LanguageTest,
                             public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(LanguageFallbackTest, ChoosesTheFileWarnsAndStoresTheLanguage) {
  const FallbackCase& c = GetParam();
  // The order of the records sets the numbers: English is language 1 and Nederlands language 2.
  if (c.language_list) {
    WriteFile("LANGUAGE.RA", ral_test::LanguageRecordBytes("English", "ENGLISH1.RAL") +
                                 ral_test::LanguageRecordBytes("Nederlands", "DUTCH.RAL"));
  }
  // Each .RAL file holds a single text naming its source, so text 1 tells which file was opened in
  // the end.
  if (c.english1_file) WriteFile("ENGLISH1.RAL", ral_test::FileBytes({{0, "from english1"}}));
  if (c.dutch_file) WriteFile("DUTCH.RAL", ral_test::FileBytes({{0, "from dutch"}}));
  if (c.default_file) WriteFile("ENGLISH.RAL", ral_test::FileBytes({{0, "from english"}}));
  UseLanguage(c.caller_language);

  LoadLanguage();

  EXPECT_EQ(ScreenLines(), c.warnings);
  // Falling back to language 1 leaves the caller's number alone (2 stays 2). Ending at the default
  // file or with no file stores 0, and a caller number of 0 is stored as 1.
  EXPECT_EQ(ExitInfoRecord.Byte(exitinfo::kLanguage), c.stored_language);
  EXPECT_EQ(GetLanguageText(1), c.text1);
  EXPECT_EQ(LanguageName(), c.language_name);
  EXPECT_EQ(platform_.delayed_ms, c.paused_ms);
  // Three warnings mean that no file could be opened, the one outcome for which the third warning
  // must be in the log.
  bool logged = c.warnings.size() == 3;
  EXPECT_EQ(ReadFile("TOLV.LOG").find(kWarning3) != std::string::npos, logged);
}

// The cases walk down the chain: the caller's language, language 1, ENGLISH.RAL, built-in
// defaults. With caller language 2 and no DUTCH.RAL, for example, ENGLISH1.RAL is opened after one
// warning. Without a LANGUAGE.RA even a caller on language 1 gets both of the first two warnings.
INSTANTIATE_TEST_SUITE_P(
    Chain, LanguageFallbackTest,
    ::testing::Values(
        FallbackCase{
            "CallerLanguageUsed", 2, true, true, true, true, {}, 2, "from dutch", "Nederlands", 0},
        FallbackCase{"LanguageZeroIsLanguageOne",
                     0,
                     true,
                     true,
                     true,
                     true,
                     {},
                     1,
                     "from english1",
                     "English",
                     0},
        FallbackCase{"BeyondTheListFallsBackToLanguageOne",
                     3,
                     true,
                     true,
                     true,
                     true,
                     {kWarning1},
                     3,
                     "from english1",
                     "English",
                     1000},
        FallbackCase{"MissingRalFallsBackToLanguageOne",
                     2,
                     true,
                     false,
                     true,
                     true,
                     {kWarning1},
                     2,
                     "from english1",
                     "English",
                     1000},
        FallbackCase{"NoLanguageOneTakesTheDefaultFile",
                     2,
                     true,
                     false,
                     false,
                     true,
                     {kWarning1, kWarning2},
                     0,
                     "from english",
                     "Default",
                     1000},
        FallbackCase{"NoLanguageListTakesTheDefaultFile",
                     1,
                     false,
                     false,
                     false,
                     true,
                     {kWarning1, kWarning2},
                     0,
                     "from english",
                     "Default",
                     1000},
        FallbackCase{"NoFileAtAllRunsOnDefaults",
                     1,
                     false,
                     false,
                     false,
                     false,
                     {kWarning1, kWarning2, kWarning3},
                     0,
                     "Y Yes",
                     "Default",
                     2000}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The start directory holds the .RAL file but no list, so the list must come from C:\RA\; the
// empty screen shows that this is no fallback.
TEST_F(LanguageTest, LanguageListIsFoundInTheSystemDirectory) {
  WriteFile("RA/LANGUAGE.RA", ral_test::LanguageRecordBytes("English", "ENGLISH1.RAL"));
  WriteFile("ENGLISH1.RAL", ral_test::FileBytes({{0, "found"}}));
  UseLanguage(1);
  LoadLanguage();
  EXPECT_TRUE(ScreenLines().empty());
  EXPECT_EQ(GetLanguageText(1), "found");
}

// No file exists here, which with warnings on would give three lines, a wait of 2000 ms and a log
// entry. Switching them off removes these but not the 0 stored for the caller.
TEST_F(LanguageTest, WithoutWarningsNothingIsShownOrLoggedButTheRecordStillChanges) {
  ShowLanguageWarnings = false;
  UseLanguage(4);
  LoadLanguage();
  EXPECT_TRUE(ScreenLines().empty());
  EXPECT_EQ(platform_.delayed_ms, 0u);
  EXPECT_FALSE(FileThere("TOLV.LOG"));
  EXPECT_EQ(ExitInfoRecord.Byte(exitinfo::kLanguage), 0);
  EXPECT_EQ(GetLanguageText(2), "N No");
}

TEST_F(LanguageTest, DefaultFileNameIsTrimmedAndAnEmptyOneOpensNothing) {
  WriteFile("ENGLISH.RAL", ral_test::FileBytes({{0, "trimmed"}}));
  DefaultLanguageFile = "  ENGLISH.RAL ";
  LoadLanguage();
  EXPECT_EQ(GetLanguageText(1), "trimmed");
  CloseLanguage();

  // ENGLISH.RAL is still on the drive, so the default text below shows that a name of blanks opens
  // no file at all.
  DefaultLanguageFile = "   ";
  LoadLanguage();
  EXPECT_EQ(GetLanguageText(1), "Y Yes");
  EXPECT_NE(ReadFile("TOLV.LOG").find(kWarning3), std::string::npos);
}

// The list names an ENGLISH1.RAL that exists and would give "english1". Getting "Y Yes" and a
// stored 0 therefore shows that the damaged record was turned down, not that its file was absent.
TEST_F(LanguageTest, DamagedLanguageListRecordsAreUnusable) {
  // A file name whose length byte passes its field: the name is read as the whole field.
  std::string oversized_name = ral_test::LanguageRecordBytes("English", "ENGLISH1.RAL");
  constexpr TextField kRalFile = languagera::kRalFile;
  oversized_name[kRalFile.offset] = static_cast<char>(250);
  // The name ENGLISH1.RAL takes 12 characters after the length byte. The rest of the field is
  // filled with X, so that a name cut to the field's capacity differs from the file that exists.
  oversized_name.replace(kRalFile.offset + 1 + 12, kRalFile.capacity - 12, kRalFile.capacity - 12,
                         'X');
  struct Case {
    const char* name;
    std::string list;
  } cases[] = {
      {"cut inside record 1",
       ral_test::LanguageRecordBytes("English", "ENGLISH1.RAL").substr(0, languagera::kSize - 1)},
      {"empty", ""},
      {"file name longer than its field", oversized_name},
  };
  WriteFile("ENGLISH1.RAL", ral_test::FileBytes({{0, "english1"}}));
  for (const Case& c : cases) {
    ResetLanguage();
    WriteFile("LANGUAGE.RA", c.list);
    UseLanguage(1);
    LoadLanguage();
    EXPECT_EQ(ExitInfoRecord.Byte(exitinfo::kLanguage), 0) << c.name;
    EXPECT_EQ(GetLanguageText(1), "Y Yes") << c.name;
    CloseLanguage();
  }
}

// ---- A damaged .RAL file ----

std::string Word(std::uint16_t w) {
  std::string s;
  ral_test::AppendWord(s, w);
  return s;
}

// The bytes of a literal, NULs included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the literal's closing NUL, hence N - 1. The length is passed because a string built
  // from the pointer alone would end at the first NUL, which here is often a colour byte.
  return std::string(literal, N - 1);
}

// A file is a count, a table of start positions, then for each text a colour byte and its
// characters; a text ends where the next one starts. Count 100 with positions 6 and 8 reads text 1
// from bytes 6 and 7. The end of text 2 is then taken from those same bytes, 0 and 'a', as 24832,
// far past the 10 bytes of the file, so it is empty.
TEST_F(LanguageTest, DamagedTableGivesEmptyTextsAndNeverReadsOutsideTheFile) {
  struct Case {
    const char* name;
    std::string file;
    std::uint16_t n;
    const char* expected;
  } cases[] = {
      // Text 40 has a default, but a failed read gives an empty text, not the default.
      {"count larger than the file", Word(100) + Word(4) + Bytes("\0ab"), 40, ""},
      {"count larger than the table: text 1 still reads",
       Word(100) + Word(6) + Word(8) + Bytes("\0a\0b"), 1, "a"},
      {"count larger than the table: text 2 runs past the end",
       Word(100) + Word(6) + Word(8) + Bytes("\0a\0b"), 2, ""},
      {"position past the end", Word(1) + Word(5000) + Bytes("\0abc"), 1, ""},
      {"positions going backwards", Word(2) + Word(10) + Word(6) + std::string(14, 'x'), 1, ""},
      {"table cut short", Word(3) + Word(8) + Bytes("\x01"), 1, ""},
      {"table cut short, later text", Word(3) + Word(8) + Bytes("\x01"), 2, ""},
      {"no texts", Word(0), 1, "Y Yes"},
      {"last text ends at the end of the file", Word(2) + Word(6) + Word(8) + Bytes("\0a\0bcd"), 2,
       "bcd"},
  };
  for (const Case& c : cases) {
    ResetLanguage();
    WriteFile("ENGLISH.RAL", c.file);
    // There is no language list, so any number leads to ENGLISH.RAL, the file under test.
    UseLanguage(7);
    LoadLanguage();
    EXPECT_EQ(Printable(GetLanguageText(c.n)), c.expected) << c.name;
    CloseLanguage();
  }
}

// The count takes two bytes, so files of 0 and 1 bytes cannot supply it. This ends the door with
// error 100, unlike a damaged table, which costs just the texts it concerns.
TEST_F(LanguageTest, RalFileWithoutItsCountEndsTheDoorWithAReadError) {
  for (const std::string& file : {std::string(), std::string("\x05", 1)}) {
    runtime::Reset();
    ResetLanguage();
    WriteFile("ENGLISH.RAL", file);
    EXPECT_EQ(RunUntilEnd([] { LoadLanguage(); }), 100) << file.size() << " bytes";
  }
}

// Reads the undamaged file once for reference, then compares every shorter version with it.
TEST_F(LanguageTest, RalFileCutAtEveryLengthGivesWholeTextsOrEmptyOnes) {
  std::vector<Text> texts = {{14, "First text"},
                             {0, std::string("Two\0\xFF", 5)},
                             {7, "Third with 255\xFF"},
                             {0, "Fifth and last"}};
  // The last text has colour 0 and no 255, so a shortened one is a plain beginning of the full
  // text. A colour code could change its place as the text gets shorter.
  std::string whole = ral_test::FileBytes(texts);
  WriteFile("ENGLISH.RAL", whole);
  LoadLanguage();
  std::vector<std::string> full;
  for (std::uint16_t n = 1; n <= texts.size(); ++n) full.push_back(GetLanguageText(n).str());

  // Starts at 2 because a file without its whole count would end the door.
  for (std::size_t cut = 2; cut < whole.size(); ++cut) {
    ResetLanguage();
    WriteFile("ENGLISH.RAL", whole.substr(0, cut));
    LoadLanguage();
    for (std::uint16_t n = 1; n <= texts.size(); ++n) {
      std::string got = GetLanguageText(n).str();
      bool last = n == texts.size();
      // The last text runs to the end of the file, so a cut shortens it; any other text is
      // whole or, when its bytes are gone, empty.
      bool fine = got.empty() || got == full[n - 1] ||
                  (last && full[n - 1].compare(0, got.size(), got) == 0);
      EXPECT_TRUE(fine) << "cut at " << cut << ", text " << n << ": " << got;
    }
    CloseLanguage();
  }
}

// ---- Dates ----

TEST_F(LanguageTest, FormatDateInEveryFormat) {
  // A format of 0 asks for the caller's own, so 3 here makes that case give year, month, day. The
  // input is month, day, year, and each result is nine characters long, with blanks added where
  // needed.
  CallerRecordForTests().SetByte(exitinfo::kDateFormat, 3);
  struct Case {
    const char* date;
    std::uint8_t format;
    const char* expected;
  } cases[] = {
      {"12-25-96", 1, "25-12-96 "},
      {"12-25-96", 2, "12-25-96 "},
      {"12-25-96", 3, "96-12-25 "},
      {"12-25-96", 4, "25-Dec-96"},
      {"12-25-96", 9, "25-Dec-96"},  // outside 1..4 counts as 4
      {"12-25-96", 0, "96-12-25 "},  // the caller's own format
      {"12-25-96 and more", 1, "25-12-96 "},
      {"12/25/96", 4, "25/Dec/96"},  // the input's separators as they stand
      {" 1-05-96", 1, "05- 1-96 "},  // groups as they stand
      {"13-01-96", 1, "Invalid  "},
      {"00-01-96", 1, "Invalid  "},
      {"12-32-96", 2, "Invalid  "},
      {"12-00-96", 2, "Invalid  "},
      {"", 1, "Invalid  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDate(c.date, c.format), c.expected) << c.date << " format " << int(c.format);
  }
  // The caller's format may itself be 0; it then counts as 4 like other values outside 1 to 4.
  CallerRecordForTests().SetByte(exitinfo::kDateFormat, 0);
  EXPECT_EQ(FormatDate("12-25-96", 0), "25-Dec-96");
}

// Month 2 is text 383 + 2 = 385, the one text filled in here. "03-February-26" is cut to nine
// characters, which leaves "03-Februa" and loses the year.
TEST_F(LanguageTest, MonthNamesComeFromTheLanguageFileCutToNineCharacters) {
  WriteFile("ENGLISH.RAL", ral_test::SparseFileBytes(386, {{385, {0, "February"}}}));
  LoadLanguage();
  EXPECT_EQ(FormatDate("02-03-26", 4), "03-Februa");
  EXPECT_EQ(FormatDate("03-03-26", 4), "03-Mar-26");  // empty in the file: the default
}

}  // namespace
