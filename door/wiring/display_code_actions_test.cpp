#include "door/wiring/display_code_actions.h"

#include <gtest/gtest.h>

#include <string>

#include "door/input/keyboard.h"
#include "door/output/output_test_fixture.h"
#include "door/records/bbs_config.h"

namespace {

// The kit's actions as a door run has them: installed by the reset of every case.
class KitDisplayCodeActionsTest : public OutputFixture {};

// Backquote codes for an ANSI caller from column 10, row 5, attribute 7: what the caller
// receives and where the cursor ends; the same at every split of the bytes.
TEST_F(KitDisplayCodeActionsTest, BackquoteCodesActOnBothScreens) {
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

TEST_F(KitDisplayCodeActionsTest, ColourCodeAIsForColourCallersWhileCtrlKBracketSetsItForAll) {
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

TEST_F(KitDisplayCodeActionsTest, RepeatCodeReachesAnAvatarCallerAsThreeBytes) {
  SetCaller(CallerKind::kAvatar);
  crt::GotoXY(1, 3);
  Write("`D196,10:");
  EXPECT_EQ(Visible(Sent()), Visible("\x19\xC4\x0A"));
  EXPECT_EQ(RowText(3), std::string(10, '\xC4'));
}

TEST_F(KitDisplayCodeActionsTest, ValuesAndLanguageTextsReachBothScreens) {
  SetCaller(CallerKind::kPlain);
  CallerRecordForTests().SetText(exitinfo::kName, "Joe Caller");
  NodeNumber = 3;
  crt::GotoXY(1, 1);
  Write(
      "\x06"
      "a \x0BW \x0B]252");
  EXPECT_EQ(Sent(), "Joe Caller 03 Monday");
  EXPECT_EQ(RowText(1), "Joe Caller 03 Monday");
}

TEST_F(KitDisplayCodeActionsTest, CtrlKXHangsUpOutsideLocalModeOnly) {
  LocalMode = true;
  Write("\x0BX");
  EXPECT_TRUE(platform_.caller().dtr);
  LocalMode = false;
  // The modem hangs up; the poll after the piece finds the carrier gone and ends the door.
  EXPECT_EQ(RunUntilEnd([&] { Write("\x0Bx"); }), 0);
  EXPECT_FALSE(platform_.caller().dtr);
}

TEST_F(KitDisplayCodeActionsTest, BellSoundsAtTheCallerOnlyAndPauseWaits) {
  SetCaller(CallerKind::kPlain);
  crt::GotoXY(1, 1);
  Write(
      "a\x07"
      "b\x1A"
      "c");
  EXPECT_EQ(Visible(TakeSent()), Visible("a\x07"
                                         "bc"));
  EXPECT_EQ(RowText(1), "abc");
  const std::uint64_t before = platform_.delayed_ms + platform_.idle_passes;
  Write("\x17");
  EXPECT_GT(platform_.delayed_ms + platform_.idle_passes, before);
  ConfigRecord.SetByte(config::kControlCode24, 0);
  Write(
      "\x18"
      "dir|x");
  EXPECT_EQ(TakeSent(), "dir|x");  // Ctrl-X switched off by the BBS
}

TEST_F(KitDisplayCodeActionsTest, CtrlAWaitsForEnterOnEitherSide) {
  SetCaller(CallerKind::kPlain);
  crt::GotoXY(1, 1);
  platform_.caller().Send("xy\r");
  Write(
      "before\x01"
      "after");
  EXPECT_EQ(RowText(1), "beforeafter");
  EXPECT_TRUE(RemoteKeyQueue.empty());
}

ShortText run_command;
std::string screen_during_command;

TEST_F(KitDisplayCodeActionsTest, CommandCodeRunsWithTheLocalScreenKeptAndCleared) {
  SetCaller(CallerKind::kPlain);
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

TEST_F(KitDisplayCodeActionsTest, TheResetPutsTheKitsActionsBack) {
  SetCaller(CallerKind::kPlain);
  InstallDisplayCodeActions(DisplayCodeActions{});  // every code does nothing
  Write(
      "\x07\x06"
      "a");
  EXPECT_EQ(TakeSent(), "");
  Write("\x0B!");  // a file name code left open
  Restart(CallerKind::kPlain);
  CallerRecordForTests().SetText(exitinfo::kName, "Joe");
  Write(
      "x|\x07\x06"
      "a");
  EXPECT_EQ(Visible(TakeSent()), Visible("x|\x07Joe"));
}

}  // namespace
