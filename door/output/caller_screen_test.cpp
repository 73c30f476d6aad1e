// The caller's screen equals the local screen: the bytes sent to an ANSI caller are fed to an
// independent terminal emulator (python3-pyte, through tests/scripts/screens.py), whose
// characters and colours must match the local screen's cells above the status line, and whose
// cursor must stand where the local cursor stands.
#include <gtest/gtest.h>

#include <string>

#include "door/output/output_test_fixture.h"
#include "tests/pyte_screens.h"

namespace {

using namespace std::string_literals;

class CallerScreenTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    if (!pyte_screens::Available()) GTEST_SKIP() << "python3-pyte is not installed";
    ShowStatusLine();
    DoorClrScr();
  }

  // Compares the caller's screen built from every byte sent so far with the local screen.
  void ExpectSameScreens() {
    WriteFile("sent.bin", Sent());
    WriteFile("cells.bin",
              std::string(reinterpret_cast<const char*>(bios::VideoMemory()), bios::kVideoBytes));
    const pyte_screens::Comparison same = pyte_screens::WithCells(
        HostFile("sent.bin"), "ansi", HostFile("cells.bin"), 23, CursorX(), CursorY());
    EXPECT_EQ(same.exit_code, 0) << same.report;
  }
};

TEST_F(CallerScreenTest, QuestionScreenWithBackquoteCodes) {
  ExitInfoRecord.SetText(exitinfo::kName, "Joe Caller");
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
