#include "door/output/display_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "door/bbs/language.h"
#include "door/output/output_test_fixture.h"
#include "door/output/screen_save.h"
#include "door/run/bbs_config.h"
#include "door/run/display_code_actions.h"
#include "platform/dos/dos.h"

namespace {

using namespace std::string_literals;

class DisplayCodesTest : public OutputFixture {};

// Backquote codes for an ANSI caller from column 10, row 5, attribute 7: what the caller
// receives and where the cursor ends; the same at every split of the bytes.
TEST_F(DisplayCodesTest, BackquoteCodesActAndMalformedOnesShowAsTyped) {
  struct Case {
    std::string in;
    std::string sent;
    int x, y;
    std::uint8_t attr;
  };
  const Case cases[] = {
      {"``", "`", 11, 5, 7},
      {"`Q", "`Q", 12, 5, 7},        // not a code letter
      {"`1", "`1", 12, 5, 7},        // a digit where the letter belongs
      {"`A1B:", "`A1B:", 15, 5, 7},  // a letter among the arguments
      {"`:", "`:", 12, 5, 7},
      {"`A14:", "\x1B[1;33m", 10, 5, 14},
      {"`a14:x", "\x1B[1;33mx", 11, 5, 14},  // letters compared upper-cased
      {"`A1\x01", "`A1\x01", 14, 5, 7},      // a control byte ends the code as text
      {"`F12:", "\x1B[1;31m", 10, 5, 12},
      {"`F17:", "\x1B[5;34m", 10, 5, 0x81},  // 16 and more: blink
      {"`B1:", "\x1B[44m", 10, 5, 0x17},
      {"`H:", "\x1B[1m", 10, 5, 0x0F},
      {"`H:`L:", "\x1B[1m\x1B[0m", 10, 5, 7},
      {"`E:", "\x1B[K", 10, 5, 7},
      {"`G1,1:", "\x1B[H", 1, 1, 7},
      {"`G+0,-1:", "\x1B[1A", 10, 4, 7},
      {"`G-20,-20:", "\x1B[H", 1, 1, 7},  // relative results below 1 become 1
      {"`G3,+2:", "\x1B[7;3H", 3, 7, 7},
      {"`G5:", "", 10, 5, 7},  // no comma: malformed, nothing happens
      {"`X+5:", "\x1B[5C", 15, 5, 7},
      {"`X-99:", "\x1B[5H", 1, 5, 7},  // as short as "[9D" and earlier in the list
      {"`X20:", "\x1B[10C", 20, 5, 7},
      {"`Y2:", "\x1B[3A", 10, 2, 7},
      {"`Y+1:", "\x1B[1B", 10, 6, 7},
      {"`D45,3:", "---", 13, 5, 7},
      {"`D45:", "", 10, 5, 7},  // no comma: malformed, nothing happens
      // Past 10 characters bytes are dropped: the attribute is 12345678, low byte 4Eh.
      {"`A1234567890:x", "\x1B[1;33;41mx", 11, 5, 0x4E},
  };
  for (const Case& c : cases) {
    const OutputSnapshot out =
        ExpectSameAtEverySplit(CallerKind::kAnsi, c.in, [] { crt::GotoXY(10, 5); });
    EXPECT_EQ(Visible(out.sent), Visible(c.sent)) << Visible(c.in);
    EXPECT_EQ(out.cursor_column, c.x) << Visible(c.in);
    EXPECT_EQ(out.cursor_row, c.y) << Visible(c.in);
    EXPECT_EQ(out.local_attr, c.attr) << Visible(c.in);
  }
}

TEST_F(DisplayCodesTest, ColourCodeAIsForColourCallersWhileCtrlKBracketSetsItForAll) {
  SetCaller(CallerKind::kPlain);
  Write("`A14:");
  EXPECT_EQ(LocalAttr, 7);
  Write("\x0B[0e");
  EXPECT_EQ(LocalAttr, 14);
  EXPECT_EQ(Sent(), "");
  SetCaller(CallerKind::kAvatar);
  Write("\x0B[1g");  // not hex digits are skipped: 1
  EXPECT_EQ(LocalAttr, 1);
  EXPECT_EQ(Visible(Sent()), Visible("\x16\x01\x01"));
}

TEST_F(DisplayCodesTest, RepeatCodeReachesAnAvatarCallerAsThreeBytes) {
  SetCaller(CallerKind::kAvatar);
  crt::GotoXY(1, 3);
  Write("`D196,10:");
  EXPECT_EQ(Visible(Sent()), Visible("\x19\xC4\x0A"));
  EXPECT_EQ(RowText(3), std::string(10, '\xC4'));
}

class ControlCodesTest : public DisplayCodesTest {
 protected:
  void SetUp() override {
    DisplayCodesTest::SetUp();
    SetCaller(CallerKind::kPlain);
    using namespace exitinfo;
    ExitInfoRecord.SetWord(kBaudRate, 2400);
    ExitInfoRecord.SetLong(kSystemCalls, 123456);
    ExitInfoRecord.SetText(kLastCaller, "Previous Caller");
    ExitInfoRecord.SetText(kName, "Joe Caller");
    ExitInfoRecord.SetText(kLocation, "Utrecht");
    ExitInfoRecord.SetText(kAddress1, "Street 1");
    ExitInfoRecord.SetText(kAddress3, "NL");
    ExitInfoRecord.SetText(kHandle, "Joey");
    ExitInfoRecord.SetText(kComment, "nice");
    ExitInfoRecord.SetText(kDataPhone, "030-1");
    ExitInfoRecord.SetText(kVoicePhone, "030-2");
    ExitInfoRecord.SetText(kLastTime, "21:05");
    ExitInfoRecord.SetText(kLastDate, "12-24-25");
    ExitInfoRecord.SetText(kFirstDate, "01-02-03");
    ExitInfoRecord.SetText(kBirthDate, "03-04-70");
    ExitInfoRecord.SetText(kSubDate, "13-40-99");     // not a date
    ExitInfoRecord.SetByte(kAttribute, 0x08 | 0x80);  // ANSI, bit 7
    ExitInfoRecord.SetByte(kAttribute2, 0x02);        // AVATAR
    ExitInfoRecord.SetByte(kFlags, 5);
    ExitInfoRecord.SetByte(kFlags + 3, 0xFF);
    ExitInfoRecord.SetLong(kCredit, 50);
    ExitInfoRecord.SetWord(kMsgsPosted, 7);
    ExitInfoRecord.SetWord(kSecurity, 100);
    ExitInfoRecord.SetLong(kLastRead, 99);
    ExitInfoRecord.SetLong(kNoCalls, 42);
    ExitInfoRecord.SetLong(kUploads, 4);
    ExitInfoRecord.SetLong(kDownloads, 10);
    ExitInfoRecord.SetLong(kUploadsK, 0xFFFFFFFF);  // no division by zero
    ExitInfoRecord.SetLong(kDownloadsK, 300);
    ExitInfoRecord.SetSignedWord(kElapsed, 12);
    ExitInfoRecord.SetWord(kScreenLength, 24);
    ExitInfoRecord.SetByte(kDateFormat, 1);
    ExitInfoRecord.SetWord(kMsgArea, 3);
    ExitInfoRecord.SetWord(kFileArea, 4);
    ExitInfoRecord.SetByte(kDefaultProtocol, 'Z');
    ExitInfoRecord.SetWord(kFileGroup, 2);
    ExitInfoRecord.SetByte(kSex, 2);
    ExitInfoRecord.SetWord(kMsgGroup, 0);
    ExitInfoRecord.SetText(kEventStartTime, "04:30");
    ExitInfoRecord.SetWord(kTimeLimit, 55);
    ExitInfoRecord.SetWord(kTimesPaged, 6);
    ExitInfoRecord.SetWord(kDownloadLimit, 500);
    NodeNumber = 3;
    platform_.virtual_clock().Set(2026, 12, 20, 9, 7, 0);  // a Sunday
  }
  // The text that the code yields for a plain-text caller.
  std::string Code(std::string_view code) {
    TakeSent();
    Write(code);
    return TakeSent();
  }
};

TEST_F(ControlCodesTest, CtrlKCodesGiveSystemValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "3"},     {"2", "4"},         {"A", "123456"}, {"b", "Previous Caller"},  // upper-cased
      {"C", "0"},                                      // no MsgInfo.Bbs
      {"F", "6"},     {"G", "Sunday"},    {"H", "0"},  // no Users.Bbs
      {"I", "09:07"}, {"J", "20-12-26 "}, {"M", "12"},     {"N", "00"},
      {"O", "55"},    {"P", "00"},        {"R", "2400"},   {"S", "Sun"},
      {"V", "04:30"}, {"W", "03"},        {"?", ""},  // outside the table: the pair vanishes
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(Code("\x0B"s + code), text) << "Ctrl-K " << code;
  }
}

TEST_F(ControlCodesTest, CtrlFCodesGiveCallerValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"!", "Z"},          {"$", "Street 1"},  {"%", ""},          {"&", "NL"},
      {"'", "Female"},     {"(", "OFF"},       {"*", "2"},         {"+", "0"},
      {"0", "OFF"},        {"1", "ON "},       {"2", "OFF"},       {"3", "Joey"},
      {"4", "02-01-03 "},  {"5", "04-03-70 "}, {"6", "Invalid  "}, {"8", "ON "},
      {";", "OFF"},        {"<", "DD-MM-YY"},  {"=", "OFF"},       {">", "Nobody"},
      {"?", "2"},  // 10 downloads / (4 uploads + 1)
      {"@", "0"},  // 300 kilobytes / (FFFFFFFFh + 1), counted without overflow
      {"a", "Joe Caller"}, {"B", "Utrecht"},   {"C", "Unknown"},   {"D", "030-1"},
      {"E", "030-2"},      {"F", "24-12-25 "}, {"G", "21:05"},     {"H", "X-X-----"},
      {"I", "--------"},   {"K", "XXXXXXXX"},  {"L", "50"},        {"M", "7"},
      {"N", "99"},         {"O", "100"},       {"P", "42"},        {"Q", "4"},
      {"R", "0"},  // a negative 32-bit count shows as 0
      {"S", "10"},         {"T", "300"},       {"U", "12"},        {"V", "24"},
      {"W", "Joe"},        {"X", "ON "},       {"Y", "OFF"},       {"Z", "OFF"},
      {"[", "500"},        {"]", "nice"},      {"~", ""},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(Code("\x06"s + code), text) << "Ctrl-F " << code;
  }
  ExitInfoRecord.SetText(exitinfo::kName, "Single");
  EXPECT_EQ(Code("\x06W"), "Single");
}

TEST_F(ControlCodesTest, MessageBaseAndGroupFilesGiveCountsAndNames) {
  ConfigRecord.SetText(config::kMsgBasePath, "C:\\MSG");
  WriteFile("MSG/MSGINFO.BBS", "\x05\x00\x2C\x01\xE8\x03"s);  // 5, 300, 1000
  WriteFile("MSG/USERS.BBS", std::string(3 * 1016 + 10, 'u'));
  EXPECT_EQ(Code("\x0B"
                 "D"),
            "5");
  EXPECT_EQ(Code("\x0B"
                 "E"),
            "300");
  EXPECT_EQ(Code("\x0B"
                 "C"),
            "1000");
  EXPECT_EQ(Code("\x0B"
                 "H"),
            "3");
  std::string groups(2 * 153, '\0');
  groups[153 + 2] = 5;
  groups.replace(153 + 3, 5, "Files");
  WriteFile("FGROUPS.RA", groups);
  StartDir = "C:\\";
  EXPECT_EQ(Code("\x06#"), "Files");  // file group 2: the second record
  ExitInfoRecord.SetWord(exitinfo::kFileGroup, 3);
  EXPECT_EQ(Code("\x06#"), "");  // beyond the end of the file
  EXPECT_EQ(Code("\x06)"), "");  // message group 0, and no MGROUPS.RA
}

TEST_F(ControlCodesTest, ShortMessageInfoFileIsAReadError) {
  ConfigRecord.SetText(config::kMsgBasePath, "C:\\");
  WriteFile("MSGINFO.BBS", "\x05\x00"s);
  EXPECT_EQ(RunUntilEnd([&] {
              Write(
                  "\x0B"
                  "C");
            }),
            100);
}

TEST_F(ControlCodesTest, CtrlKXHangsUpOutsideLocalModeOnly) {
  LocalMode = true;
  Write("\x0BX");
  EXPECT_TRUE(platform_.caller().dtr);
  LocalMode = false;
  // The modem hangs up; the poll after the piece finds the carrier gone and ends the door.
  EXPECT_EQ(RunUntilEnd([&] { Write("\x0Bx"); }), 0);
  EXPECT_FALSE(platform_.caller().dtr);
}

TEST_F(ControlCodesTest, TextNumberGivesTheLanguageText) {
  EXPECT_EQ(Code("\x0B]252"), "Monday");
  EXPECT_EQ(Code("\x0B]25"), "");
  EXPECT_EQ(Code("5!"), "Thursday!");  // the collector carries over to the next write
}

TEST_F(ControlCodesTest, SingleControlBytes) {
  EXPECT_EQ(Visible(Code("a\x07"
                         "b\x1A"
                         "c")),
            Visible("a\x07"
                    "bc"));
  EXPECT_EQ(RowText(1), "abc");  // the bell sounds at the caller only
  const std::uint64_t before = platform_.delayed_ms + platform_.idle_passes;
  Write("\x17");
  EXPECT_GT(platform_.delayed_ms + platform_.idle_passes, before);
  ConfigRecord.SetByte(config::kControlCode24, 0);
  EXPECT_EQ(Code("\x18"
                 "dir|x"),
            "dir|x");  // Ctrl-X switched off by the BBS
}

TEST_F(ControlCodesTest, CtrlAWaitsForEnterOnEitherSide) {
  platform_.caller().Send("xy\r");
  Write(
      "before\x01"
      "after");
  EXPECT_EQ(RowText(1), "beforeafter");
  EXPECT_TRUE(RemoteKeyQueue.empty());
}

ShortText shown_file;
ShortText run_command;
std::string screen_during_command;

TEST_F(ControlCodesTest, FileNameCodeHandsTheNameToTheDisplayAction) {
  DisplayCodeActions actions = KitDisplayCodeActions();
  actions.show_file = [](const ShortText& name) {
    shown_file = name;
    DoorWrite("[file]");  // the file's own bytes pass the interpreter again
  };
  InstallDisplayCodeActions(actions);
  shown_file.clear();
  Write("a\x0B!C:\\TXT\\`F14:NEWS|b");
  EXPECT_EQ(shown_file, "C:\\TXT\\NEWS");  // the backquote code is taken on the way
  EXPECT_EQ(Visible(Sent()), Visible("a[file]b"));
  EXPECT_EQ(LocalAttr, 14);
}

TEST_F(ControlCodesTest, CommandCodeRunsWithTheLocalScreenKeptAndCleared) {
  ConfigRecord.SetByte(config::kControlCode24, 1);
  DisplayCodeActions actions = KitDisplayCodeActions();
  actions.run_command = [](const ShortText& command) {
    RunCommandKeepingScreen(command, [](const ShortText& kept) {
      run_command = kept;
      screen_during_command = OutputFixture::RowText(1);
      crt::Write("child output");
      LocalAttr = 0x4F;
    });
  };
  InstallDisplayCodeActions(actions);
  crt::GotoXY(1, 1);
  Write("menu");
  RemoteAttr = 0x1E;
  Write(
      "\x18"
      "C:\\BIN\\GAME.EXE *N|!");
  EXPECT_EQ(run_command, "C:\\BIN\\GAME.EXE *N");
  EXPECT_EQ(screen_during_command, "");
  EXPECT_EQ(RowText(1), "menu!");
  EXPECT_EQ(LocalAttr, 0x1E);  // the attribute of the caller's screen at the save
  EXPECT_EQ(Sent(), "menu!");
}

}  // namespace
