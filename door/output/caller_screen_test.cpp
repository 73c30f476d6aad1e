// The caller's screen equals the local screen: the bytes sent to a caller are fed to an
// independent terminal emulator (python3-pyte, through tests/scripts/screens.py), whose
// characters (and for ANSI and AVATAR callers colours and cursor) must match the local
// screen's cells above the status line. pyte keeps a VT100's late wrap (a character in the
// last column leaves the cursor there until the next character), the local screen wraps at
// once as a PC does: where they agree, both kinds of terminal do.
#include <gtest/gtest.h>

#include <string>

#include "door/output/output_test_fixture.h"
#include "tests/pyte_screens.h"

namespace {

using namespace std::string_literals;

const char* FormName(CallerKind kind) {
  switch (kind) {
    case CallerKind::kAnsi:
      return "ansi";
    case CallerKind::kAvatar:
      return "avatar";
    case CallerKind::kPlain:
      return "plain";
  }
  return "?";
}

class CallerScreenTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    if (!pyte_screens::Available()) GTEST_SKIP() << "python3-pyte is not installed";
    ShowStatusLine();
    DoorClrScr();
  }

  // Starts again for a caller of the kind: a fresh program, both screens cleared.
  void StartFor(CallerKind kind, bool status_line) {
    Restart(kind);
    if (status_line) ShowStatusLine();
    DoorClrScr();
  }

  // Compares the caller's screen built from every byte sent so far with the local screen: the
  // rows above the status line (all 25 without it).
  void ExpectSameScreens(CallerKind kind = CallerKind::kAnsi) {
    WriteFile("sent.bin", Sent());
    WriteFile("cells.bin",
              std::string(reinterpret_cast<const char*>(bios::VideoMemory()), bios::kVideoBytes));
    const pyte_screens::Comparison same =
        pyte_screens::WithCells(HostFile("sent.bin"), FormName(kind), HostFile("cells.bin"),
                                TextAreaBottom(), CursorX(), CursorY());
    EXPECT_EQ(same.exit_code, 0) << KindName(kind) << " caller\n"
                                 << same.report << "\nsent: " << Visible(Sent());
  }
};

// After a character lands in the last column, the next move or clear to the end of the line
// lands at the same place on a terminal that wraps late (pyte) and on one that wraps at once
// (the local screen); everywhere else the shortest sequence stays.
TEST_F(CallerScreenTest, MovesAfterTheLastColumnLandAlikeOnEveryTerminal) {
  struct Case {
    const char* what;
    int row;           // the row filled to its last column
    std::string then;  // written after the full row
    bool status_line = true;
  };
  const std::string full_row(80, '=');
  const Case cases[] = {
      {"a relative move right", 5, "`X5:b"},
      {"one column right", 5, "`X2:b"},
      {"a move down, same column", 5, "`Y+1:b"},
      {"a move down and right", 5, "`G+3,+2:b"},
      {"a move up", 5, "`Y-2:b"},
      {"an absolute move", 5, "`G40,3:b"},
      {"a move to where the local cursor is", 5, "`G1,6:b"},
      {"a clear to the end of the line", 5, "`E:b"},
      {"a colour first", 5, "`A14:`X7:b"},
      // (with the status line shown the local text area scrolls at row 23, the caller's
      // screen does not: a full last row there differs however it is followed)
      {"the screen's last row, relative", 25, "`X5:b", false},
      {"the screen's last row, up", 25, "`Y-3:b", false},
      {"the screen's last row, clear", 25, "`E:b", false},
  };
  for (CallerKind kind : {CallerKind::kAnsi, CallerKind::kAvatar, CallerKind::kPlain}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(KindName(kind)) + ": " + c.what);
      StartFor(kind, c.status_line);
      Write("`G1,4:above`G1," + std::to_string(c.row) + ":" + full_row);
      Write(c.then + "`X60:end");
      ExpectSameScreens(kind);
    }
  }
}

// Away from the last column the shortest moves stay.
TEST_F(CallerScreenTest, MovesElsewhereStayTheShortest) {
  StartFor(CallerKind::kAnsi, true);
  Write("`G1,5:" + std::string(79, '='));
  TakeSent();
  Write("`X5:b");
  EXPECT_EQ(Visible(TakeSent()), Visible("\x1B[75Db"));
  Write("`G1,6:" + std::string(80, '=') + "`X5:b");
  EXPECT_EQ(Visible(TakeSent()), Visible("\x1B[6H" + std::string(80, '=') + "\x1B[7;5Hb"));
}

TEST_F(CallerScreenTest, QuestionScreenWithBackquoteCodes) {
  CallerRecordForTests().SetText(exitinfo::kName, "Joe Caller");
  Write("`C:`A14:Vorlap poll\r\n\r\n");
  Write("`A11:Which editor do you use most of the time on this system?\r\n");
  Write("`A3:\x06W, please choose one.\r\n");
  Write("`G5,6:`A15:1`A7:. vi\r\n");
  Write("`X5:`A15:2`A7:. emacs\r\n");
  Write("`X5:`A15:3`A7:. nano`X40:`A9:(the default)\r\n");
  Write("`X5:`D196,40:\r\n");
  Write("`A10:Your choice: `A15:``quoted``");
  Write("`Y-3:`X30:`F12:`B6:*`L:*`H:*`B0:`F7:");
  ExpectSameScreens();
}

TEST_F(CallerScreenTest, ResultsScreenWithBarsAndClears) {
  Write("`G1,2:`B1:`F15: Results `B0:`F7:`E:\r\n\r\n");
  const std::pair<const char*, int> answers[] = {{"vi", 12}, {"emacs", 30}, {"nano", 3}};
  for (const auto& [answer, votes] : answers) {
    Write("`X3:`A14:"s + answer + "`X20:`A12:`D219," + std::to_string(votes) +
          ":`A7: " + std::to_string(votes) + "\r\n");
  }
  Write("`Y-2:`X60:`H:marked`L:");
  Write("`G70,20:end`G1,21:`A31:`E:white on blue to the end of the line");
  Write("`G1,10:`A7:");
  DoorClrEol();
  DoorGotoXY(1, 1);
  DoorRepeatChar('=', 79);
  ExpectSameScreens();
  // A clear screen in the middle: both start again from the same empty screen.
  Write("`S:`A13:after the clear`G40,12:centre`X1:`Y+1:next");
  ExpectSameScreens();
}

TEST_F(CallerScreenTest, TextCarryingAnsiSequences) {
  Write("\x1B[1;32mGreen\x1B[0m plain\x1B[5;10H\x1B[44mblue bg\x1B[0m\x1B[2Aup\x1B[K\r\n");
  Write("\x1B[12;1H\x1B[1;31;43mred on brown\x1B[0;36m cyan\x1B[3Cafter\x1B[2Dx");
  Write("\x1B[14;1H" + std::string(100, 'w') + "\x1B[0m wrapped");
  Write("\x1B[18;1Hfirst\r\nsecond\x1B[18;1H\x1B[Linserted\x1B[20;1H\x1B[Mdeleted");
  Write("\x1B[8;1H\x1B[35mmagenta\x1B[1m bright\x1B[22m dim\x1B[0m");
  // The door's own moves after the text's: computed from the local cursor.
  DoorGotoXY(70, 3);
  Write("`A78:here");
  ExpectSameScreens();
}

}  // namespace
