/*
 * Checks the status line by reading back the video memory it writes, character and attribute bytes
 * alike. The fixture fills the config, modem, language and caller records with known values and
 * starts with the status line off; each test changes what it needs, calls ShowStatusPage and
 * compares whole rows with ones built by Cells. The later tests turn from page contents to
 * behaviour: when a page is redrawn, where the cursor and window end up, and what switching off
 * leaves behind.
 */
#include "door/output/status_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "door/bbs/language.h"
#include "door/output/terminal.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/testing/door_fixture.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"

namespace {

constexpr std::uint8_t kStatusColours = 0x1F;  // white on blue
// The chat colours 14 and 4 from SetUp plus the blink bit: 14 + 64 + 128 = 206.
constexpr std::uint8_t kChatColours = 14 + 16 * 4 + 128;

// An 80-column row of blanks with texts placed at 0-based columns.
std::string Cells(const std::vector<std::pair<int, std::string>>& parts) {
  std::string row(80, ' ');
  // Each text replaces as many blanks as it is long, so the row stays 80 wide as long as the text
  // ends by column 80. One that runs over makes the row longer, and the comparison fails.
  for (const auto& [column, text] : parts) row.replace(column, text.size(), text);
  return row;
}

std::string RowText(int row) {
  // A row takes 160 bytes, two for each cell with the character first; row 23 starts at byte 3680.
  const std::uint8_t* cell = bios::VideoMemory() + row * 160;
  std::string text;
  for (int column = 0; column < 80; ++column) text += static_cast<char>(cell[column * 2]);
  return text;
}

// The attribute is the second byte of the cell, hence the + 1: column 0 of row 24 is byte 3841.
std::uint8_t AttrAt(int column, int row) {
  return bios::VideoMemory()[row * 160 + column * 2 + 1];
}

// Columns of the row whose attribute is not the one expected.
std::string OddAttributes(int row, std::uint8_t expected) {
  std::string odd;
  for (int column = 0; column < 80; ++column) {
    if (AttrAt(column, row) != expected) odd += std::to_string(column) + " ";
  }
  return odd;
}

// Plants a character behind the status line's back. If it is still there after a call, the row was
// not redrawn. The attribute byte is left as it was.
void PutCell(int column, int row, char c) {
  bios::VideoMemory()[row * 160 + column * 2] = c;
}

class StatusLineTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    // The day before the birthday set below, so the age is 96 - 70 - 1 = 25; the time of day shows
    // up on page 4.
    platform_.virtual_clock().Set(1996, 12, 30, 14, 5, 0);
    ConfigRecord.SetByte(config::kStatusForeground, 15);
    ConfigRecord.SetByte(config::kStatusBackground, 1);
    ConfigRecord.SetByte(config::kChatForeground, 14);
    ConfigRecord.SetByte(config::kChatBackground, 4);
    ModemRecord.SetText(modem::kErrorFreeText, "ARQ");
    NodeNumber = 2;
    PagingState("3");
    LanguageRecord.SetText(languagera::kName, "Nederlands");

    // The numbers all differ, so a page that reads the wrong field shows a wrong value instead of
    // passing by chance.
    ExitInfoImage& r = CallerRecordForTests();
    r.SetWord(exitinfo::kBaudRate, 2400);
    r.SetLong(exitinfo::kSystemCalls, 123456);
    r.SetText(exitinfo::kLastCaller, "Piet Jansen");
    r.SetText(exitinfo::kName, "Jan Smit");
    r.SetText(exitinfo::kLocation, "Utrecht");
    r.SetText(exitinfo::kVoicePhone, "030-1234567");
    r.SetText(exitinfo::kDataPhone, "030-7654321");
    r.SetText(exitinfo::kHandle, "Jannie");
    // The blanks around the text are there for page 4 to trim.
    r.SetText(exitinfo::kComment, "  Likes polls  ");
    r.SetText(exitinfo::kLastTime, "20:15");
    r.SetText(exitinfo::kLastDate, "12-01-96");
    r.SetText(exitinfo::kFirstDate, "03-15-94");
    r.SetText(exitinfo::kBirthDate, "12-31-70");
    // The lowest bit is shown first: 5 has bits 0 and 2 and gives X-X-----, while 0x80 gives
    // -------X. The second set is not filled in and is expected to show as empty.
    r.SetByte(exitinfo::kFlags + 0, 5);
    r.SetByte(exitinfo::kFlags + 2, 0x80);
    r.SetByte(exitinfo::kFlags + 3, 0xFF);
    r.SetLong(exitinfo::kCredit, 500);
    r.SetWord(exitinfo::kMsgsPosted, 77);
    r.SetWord(exitinfo::kSecurity, 100);
    r.SetLong(exitinfo::kLastRead, 4321);
    r.SetLong(exitinfo::kNoCalls, 42);
    r.SetLong(exitinfo::kUploads, 12);
    r.SetLong(exitinfo::kDownloads, 250);
    r.SetLong(exitinfo::kUploadsK, 1500);
    r.SetLong(exitinfo::kDownloadsK, 30000);
    r.SetWord(exitinfo::kGroup, 3);
    r.SetByte(exitinfo::kEventStatus, 1);
    r.SetText(exitinfo::kEventStartTime, "03:00");
    r.SetByte(exitinfo::kEventErrorLevel, 20);
    r.SetWord(exitinfo::kTimeLimit, 45);
    r.SetByte(exitinfo::kErrorFree, 1);
    r.SetText(exitinfo::kEmsiRequests, "NPU,PUA");
    r.SetText(exitinfo::kEmsiSoftware, "FrontDoor 2.26");
    // With 10 recorded, even an unforced request for page 1 to 9 is a real switch and draws.
    r.SetByte(exitinfo::kStatusPage, kStatusOff);
  }

  // PageStat.RA in the (empty) system directory: "2" paging off, "3" on.
  void PagingState(const std::string& state) { WriteFile("PageStat.RA", state + "\r\n"); }

  // Uses the forced number so that a test can ask for the same page twice, with the record changed
  // in between, and still get a fresh drawing.
  void ExpectPage(std::uint8_t page, const std::string& first, const std::string& second) {
    ShowStatusPage(static_cast<std::uint8_t>(page + kStatusForced));
    EXPECT_EQ(RowText(23), first) << "page " << int{page};
    EXPECT_EQ(RowText(24), second) << "page " << int{page};
  }
};

TEST_F(StatusLineTest, ColoursComeFromConfig) {
  EXPECT_EQ(StatusAttr(), kStatusColours);
  EXPECT_EQ(WantsChatAttr(), kChatColours);
  ConfigRecord.Clear();
  PrepareConfigDefaults();
  // Foreground 0 and background 7: 16 x 7 = 112, or 0x70.
  EXPECT_EQ(StatusAttr(), 0x70);        // black on light grey
  EXPECT_EQ(WantsChatAttr(), 7 + 128);  // blinking light grey on black
}

TEST_F(StatusLineTest, CallPageFirstRow) {
  // Long enough to run into the marks: 35 + 4 for " of " + 11 letters of the location make the 50
  // characters kept before [EMSI], and the speed is lost altogether.
  const std::string n35(35, 'N'), l25(25, 'L');
  struct Case {
    const char* what;
    std::uint16_t speed;
    bool error_free, emsi;
    const char* suffix;
    const char* paging;
    std::string name, location;
    std::string expected;
  } cases[] = {
      {"suffix without slash, EMSI", 2400, true, true, "ARQ", "3", "Jan Smit", "Utrecht",
       Cells({{0, "Jan Smit of Utrecht at 2400/ARQ bps"},
              {51, "[EMSI]"},
              {58, "[PAGE ON]"},
              {69, "[Line: 2]"}})},
      {"suffix with slash", 2400, true, false, "/ARQ", "3", "Jan Smit", "Utrecht",
       Cells({{0, "Jan Smit of Utrecht at 2400/ARQ bps"}, {58, "[PAGE ON]"}, {69, "[Line: 2]"}})},
      {"local call, paging off", 0, false, false, "ARQ", "2", "Jan Smit", "Utrecht",
       Cells({{0, "Jan Smit of Utrecht at 0 bps"}, {58, "[PAGE OFF]"}, {69, "[Line: 2]"}})},
      {"long name cut before the marks", 2400, true, true, "ARQ", "3", n35, l25,
       Cells({{0, n35 + " of " + l25.substr(0, 11)},
              {51, "[EMSI]"},
              {58, "[PAGE ON]"},
              {69, "[Line: 2]"}})},
  };
  // Records and globals keep their values from one case to the next, so every round sets each
  // field the case names. The forced 11 is needed because page 1 stays recorded after the first
  // round.
  for (const Case& c : cases) {
    CallerRecordForTests().SetWord(exitinfo::kBaudRate, c.speed);
    CallerRecordForTests().SetByte(exitinfo::kErrorFree, c.error_free);
    CallerRecordForTests().SetByte(exitinfo::kEmsiSession, c.emsi);
    CallerRecordForTests().SetText(exitinfo::kName, c.name);
    CallerRecordForTests().SetText(exitinfo::kLocation, c.location);
    ModemRecord.SetText(modem::kErrorFreeText, c.suffix);
    PagingState(c.paging);
    ShowStatusPage(11);
    EXPECT_EQ(RowText(23), c.expected) << c.what;
  }
}

// Each mark has a column of its own: without [ANSI], [AVT] still stands at 50 and does not move
// left. RIP hides both, even with the two flags on.
TEST_F(StatusLineTest, CallPageSecondRowMarks) {
  const std::string start = "Security: 100   Time: 45 mins ";
  struct Case {
    bool sysop_next, rip, ansi, avatar;
    std::string expected;
  } cases[] = {
      {true, false, true, true,
       Cells({{0, start}, {38, "[SN]"}, {43, "[ANSI]"}, {50, "[AVT]"}, {69, "[F9]=Help"}})},
      {false, false, false, true, Cells({{0, start}, {50, "[AVT]"}, {69, "[F9]=Help"}})},
      {false, true, true, true, Cells({{0, start}, {43, "[RIP]"}, {69, "[F9]=Help"}})},
      {false, false, false, false, Cells({{0, start}, {69, "[F9]=Help"}})},
  };
  for (const Case& c : cases) {
    CallerRecordForTests().SetByte(exitinfo::kSysopNext, c.sysop_next);
    CallerRecordForTests().SetByte(exitinfo::kRipGraphics, c.rip);
    UseAnsi = c.ansi;
    UseAvatar = c.avatar;
    ShowStatusPage(11);
    EXPECT_EQ(RowText(24), c.expected);
    // The caller is not asking for a chat here, so no cell of the row may carry the blinking
    // colours.
    EXPECT_EQ(OddAttributes(24, kStatusColours), "");
  }
}

TEST_F(StatusLineTest, WantsChatMarkBlinksInItsColoursAndLocalAttrIsKept) {
  CallerRecordForTests().SetByte(exitinfo::kWantsChat, 1);
  // Differs from both the row and the mark colours, so either of them left behind in LocalAttr
  // would be noticed.
  LocalAttr = 0x4E;
  UseAnsi = false;
  ShowStatusPage(1);
  EXPECT_EQ(
      RowText(24),
      Cells({{0, "Security: 100   Time: 45 mins "}, {56, "[WANTS CHAT]"}, {69, "[F9]=Help"}}));
  for (int column = 0; column < 80; ++column) {
    // Twelve cells, the length of "[WANTS CHAT]"; the blanks on either side must keep the row
    // colour.
    bool mark = column >= 56 && column < 68;
    EXPECT_EQ(AttrAt(column, 24), mark ? kChatColours : kStatusColours) << column;
  }
  EXPECT_EQ(OddAttributes(23, kStatusColours), "");
  EXPECT_EQ(LocalAttr, 0x4E);

  // A full redraw after the caller stopped asking removes the mark.
  CallerRecordForTests().SetByte(exitinfo::kWantsChat, 0);
  // Page 1 is already showing, so a plain 1 would return at once and leave the old mark on the
  // screen.
  ShowStatusPage(11);
  EXPECT_EQ(RowText(24).substr(56, 12), std::string(12, ' '));
  EXPECT_EQ(OddAttributes(24, kStatusColours), "");
}

// "Voice#: 030-1234567" is 19 characters and is padded to 22, which lines up the second column of
// both rows.
TEST_F(StatusLineTest, HistoryPage) {
  ExpectPage(2,
             Cells({{0, "Voice#: 030-1234567"},
                    {22, "Last Call    : 20:15 on 01-Dec-96  First Call : 15-Mar-94"}}),
             Cells({{0, "Data #: 030-7654321"},
                    {22, "Times Called : 42"},
                    {47, "Age : 25"},
                    {58, "Birthdate : 31-Dec-70"}}));
}

TEST_F(StatusLineTest, AgeOnTwoDigitYears) {
  struct Case {
    const char* birth;
    int year, month, day;
    const char* age;  // as shown from column 47
    const char* birth_shown;
  } cases[] = {
      {"12-31-70", 1996, 12, 30, "Age : 25", "31-Dec-70"},  // the day before the birthday
      {"12-31-70", 1996, 12, 31, "Age : 26", "31-Dec-70"},  // on the birthday
      {"06-15-70", 1996, 12, 30, "Age : 26", "15-Jun-70"},  // a later month
      {"12-31-70", 2005, 12, 31, "Age : 35", "31-Dec-70"},  // 70 after 05: 1970
      {"03-10-70", 2026, 3, 9, "Age : 55", "10-Mar-70"},    // 1970, the day before
      {"03-10-70", 2026, 3, 10, "Age : 56", "10-Mar-70"},   // 1970, on the birthday
      {"01-01-99", 2000, 1, 1, "Age : 1", "01-Jan-99"},     // across the century
      {"12-31-96", 1996, 12, 31, "Age : 0", "31-Dec-96"},   // born this year
      {"13-31-70", 1996, 12, 31, "Age : 0", "Invalid  "},
      {"", 1996, 12, 31, "Age : 0", "Invalid  "},
  };
  for (const Case& c : cases) {
    CallerRecordForTests().SetText(exitinfo::kBirthDate, c.birth);
    platform_.virtual_clock().Set(c.year, c.month, c.day, 12, 0, 0);
    ShowStatusPage(12);
    std::string row = RowText(24);
    // Compares all 11 columns up to the birth date, so stray characters after the age fail as
    // well.
    EXPECT_EQ(row.substr(47, 11), Cells({{0, c.age}}).substr(0, 11)) << c.birth << " " << c.year;
    // The label takes 12 characters and the date 9, hence 21; "Invalid" is given two blanks to
    // match that width.
    EXPECT_EQ(row.substr(58, 21), std::string("Birthdate : ") + c.birth_shown) << c.birth;
  }
}

// The flag row also pins the spacing: a label of 11 characters, then 8 flags, then three groups of
// 6 + 8, ending at 61 characters.
TEST_F(StatusLineTest, TransferPageWithFlagSets) {
  ExpectPage(3, Cells({{0, "UpLoads: 1500k, 12 files"}, {32, "Downloads: 30000k, 250 files"}}),
             Cells({{0, "Flags: (A):X-X-----  (B):--------  (C):-------X  (D):XXXXXXXX"}}));
}

TEST_F(StatusLineTest, SystemPageEventAndComment) {
  const std::string first =
      Cells({{0, "Last Caller: Piet Jansen    Total System Calls : 123456"}, {67, "[Time:14:05]"}});
  ExpectPage(4, first, Cells({{0, "Next Event: 03:00, errlvl: 20, Com: Likes polls"}}));

  // The start time and error level stay in the record; a status of 2 is enough to hide them. The
  // comment of three blanks trims to nothing, so its label has to go too.
  CallerRecordForTests().SetByte(exitinfo::kEventStatus, 2);
  CallerRecordForTests().SetText(exitinfo::kComment, "   ");
  ExpectPage(4, first, Cells({{0, "Next Event: none, errlvl: 0"}}));
}

// Ten letters start at 65 - 10 = 55, and the group label follows at 67 whatever the length of the
// name.
TEST_F(StatusLineTest, MessagePageLanguageEndsAtColumn64) {
  ExpectPage(5,
             Cells({{0, "Msgs posted    : 77"},
                    {29, "Highread : 4321"},
                    {55, "Nederlands"},
                    {67, "Group : 3"}}),
             Cells({{0, "Netmail credit : 500"}, {29, "Handle   : Jannie"}}));
}

// The rows are 77 and 66 characters long, which puts them at 40 - 38 = 2 and 40 - 33 = 7.
TEST_F(StatusLineTest, KeyListPageIsCentred) {
  ExpectPage(
      6,
      Cells({{2, "[F1] Call  [F2] Caller  [F3] Transfers  [F4] System  [F5] Messages  [F7] EMSI"}}),
      Cells({{7, "[F6] This list  [F8] Blank  [F9] Sysop keys  [F10] Status line off"}}));
}

TEST_F(StatusLineTest, EmsiPageMovesTheLastWordDown) {
  CallerRecordForTests().SetByte(exitinfo::kEmsiSession, 1);
  ExpectPage(7, Cells({{0, "EMSI software: FrontDoor "}}),
             Cells({{0, "Version      : 2.26"}, {72, "NPU,PUA"}}));

  // One word only: nothing moves.
  CallerRecordForTests().SetText(exitinfo::kEmsiSoftware, "Terminate");
  // "Terminate" has no blank, so it stays on the first row even though the label before it ends in
  // one.
  ExpectPage(7, Cells({{0, "EMSI software: Terminate"}}),
             Cells({{0, "Version      : "}, {72, "NPU,PUA"}}));

  // The software and requests are still in the record; the session flag alone decides that neither
  // is shown.
  CallerRecordForTests().SetByte(exitinfo::kEmsiSession, 0);
  ExpectPage(7, Cells({{0, "No EMSI session"}}), Cells({}));
}

TEST_F(StatusLineTest, BlankAndHelpPages) {
  ExpectPage(8, Cells({}), Cells({}));
  // Blank text cannot tell a drawn row from one that was never written; the status colour in every
  // cell can.
  EXPECT_EQ(OddAttributes(23, kStatusColours), "");
  EXPECT_EQ(OddAttributes(24, kStatusColours), "");
  // The arrow stands at 5 + 28 + 2 = 35, and the last text at 35 + 21 + 2 = 58.
  ExpectPage(9, Cells({{0, "ALT: [C]hat [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS"}}),
             Cells({{5, "[S]ecurity [O]verride Paging"},
                    {35, "\x18-Inc Time \x19-Dec Time"},
                    {58, "[F1]-[F7]=Extra Stats"}}));
}

TEST_F(StatusLineTest, RedrawRules) {
  ShowStatusPage(11);
  ASSERT_EQ(StatusPage(), 1);
  // The row starts with the S of "Security", so a Z here tells whether it was drawn again.
  PutCell(0, 24, 'Z');
  ShowStatusPage(1);  // already showing: untouched
  EXPECT_EQ(RowText(24)[0], 'Z');
  // 21 and 255 are still above 10 after the 10 is taken off (11 and 245). All three must leave
  // both the row and the recorded page alone.
  for (std::uint8_t ignored : {0, 21, 255}) {
    ShowStatusPage(ignored);
    EXPECT_EQ(RowText(24)[0], 'Z') << int{ignored};
    EXPECT_EQ(StatusPage(), 1) << int{ignored};
  }
  ShowStatusPage(11);  // forced
  EXPECT_EQ(RowText(24)[0], 'S');

  // Away to page 3 and back redraws page 1.
  ShowStatusPage(3);
  EXPECT_EQ(RowText(23).substr(0, 8), "UpLoads:");
  ShowStatusPage(1);
  EXPECT_EQ(RowText(23).substr(0, 8), "Jan Smit");
  EXPECT_EQ(StatusPage(), 1);
}

TEST_F(StatusLineTest, PageKeepsTheCursorAndConfinesOutputToRows1To23) {
  // Row 25 can be reached because the status line is off and the window is the whole screen; page
  // 3 then has to bring the cursor up to 23.
  crt::GotoXY(17, 25);
  ShowStatusPage(3);
  EXPECT_EQ(StatusPage(), 3);
  EXPECT_EQ(crt::WindowBottom(), 23);
  EXPECT_EQ(crt::WhereX(), 17);
  EXPECT_EQ(crt::WhereY(), 23);

  const std::string first = RowText(23), second = RowText(24);
  // More lines than the window has rows, so the text scrolls; both status rows lie outside the
  // window and must not move with it.
  for (int i = 0; i < 30; ++i) crt::Write("output line\r\n");
  EXPECT_EQ(RowText(23), first);
  EXPECT_EQ(RowText(24), second);

  // Between pages the cursor stays exactly where the door had it.
  crt::GotoXY(5, 12);
  ShowStatusPage(9);
  EXPECT_EQ(crt::WhereX(), 5);
  EXPECT_EQ(crt::WhereY(), 12);
}

TEST_F(StatusLineTest, OffClearsTheRowsAndGivesTheWholeScreenBack) {
  // Shows a page first, so that there are rows to clear and a short window to widen.
  ShowStatusPage(2);
  crt::GotoXY(40, 20);
  LocalAttr = 0x2A;
  ShowStatusPage(kStatusOff);
  EXPECT_EQ(StatusPage(), kStatusOff);
  EXPECT_EQ(RowText(23), Cells({}));
  EXPECT_EQ(RowText(24), Cells({}));
  // Attribute 7, not the status colours: the cleared rows must look like ordinary screen again.
  EXPECT_EQ(OddAttributes(23, 7), "");
  EXPECT_EQ(OddAttributes(24, 7), "");
  EXPECT_EQ(crt::WindowBottom(), 25);
  EXPECT_EQ(crt::WhereX(), 40);
  EXPECT_EQ(crt::WhereY(), 20);
  EXPECT_EQ(LocalAttr, 0x2A);
  EXPECT_FALSE(StatusLineShown());

  // Forced while already off: nothing is drawn, but the window is whole again.
  PutCell(0, 24, 'Z');
  // Shortens the window by hand while the line stays off, which lets the two calls below be told
  // apart: the plain 10 leaves it at 23, the forced 20 sets it back to 25.
  crt::Window(1, 1, 80, 23);
  ShowStatusPage(kStatusOff);  // not forced: nothing at all
  EXPECT_EQ(crt::WindowBottom(), 23);
  ShowStatusPage(kStatusOff + kStatusForced);
  // With the line already off these rows hold the door's own text, so even the forced call must
  // not blank them.
  EXPECT_EQ(RowText(24)[0], 'Z');
  EXPECT_EQ(crt::WindowBottom(), 25);
}

TEST_F(StatusLineTest, PageFromTheBbsIsDrawnByItsForcedValue) {
  // Start-up passes the caller record's page + 10; exit notes the page, switches off and
  // puts the page back for the BBS.
  SetStatusPage(4);
  ShowStatusPage(static_cast<std::uint8_t>(StatusPage() + kStatusForced));
  EXPECT_EQ(RowText(23).substr(0, 12), "Last Caller:");
  EXPECT_TRUE(StatusLineShown());
  // Read before switching off, since that call writes 10 into the record.
  std::uint8_t page = StatusPage();
  ShowStatusPage(kStatusOff);
  // Changes just the record: the 4 is back for the BBS while the rows on the screen stay blank.
  SetStatusPage(page);
  EXPECT_EQ(ExitInfoRecord.Byte(exitinfo::kStatusPage), 4);
  EXPECT_EQ(RowText(23), Cells({}));
}

}  // namespace
