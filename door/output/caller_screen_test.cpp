// The caller's screen equals the local screen: the bytes sent to an ANSI caller are fed to an
// independent terminal emulator (python3-pyte), whose characters and colours must match the
// local screen's cells above the status line, and whose cursor must stand where the local
// cursor stands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "door/output/output_test_fixture.h"

namespace {

using namespace std::string_literals;

constexpr const char* kCompareScript = R"(
import sys
import pyte
sent = open(sys.argv[1], 'rb').read()
cells = open(sys.argv[2], 'rb').read()
rows, cursor_x, cursor_y = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
screen = pyte.Screen(80, 25)
pyte.Stream(screen).feed(sent.decode('cp437'))
# ANSI colour digit n is PC colour ORDER[n]; pyte names the ANSI colours.
NAMES = ['black', 'red', 'green', 'brown', 'blue', 'magenta', 'cyan', 'white']
ORDER = [0, 4, 2, 6, 1, 5, 3, 7]
problems = []
for r in range(rows):
    for c in range(80):
        ch, attr = cells[(r * 80 + c) * 2], cells[(r * 80 + c) * 2 + 1]
        want = bytes([ch]).decode('cp437')
        got = screen.buffer[r][c]
        fg = 'white' if got.fg == 'default' else got.fg
        bg = 'black' if got.bg == 'default' else got.bg
        bad = []
        if got.data != want:
            bad.append('char %r, local %r' % (got.data, want))
        if bg != NAMES[ORDER[(attr >> 4) & 7]]:
            bad.append('bg %s, local attr %02X' % (bg, attr))
        if want != ' ' and (fg != NAMES[ORDER[attr & 7]] or got.bold != bool(attr & 8)):
            bad.append('fg %s bold %s, local attr %02X' % (fg, got.bold, attr))
        if bad:
            problems.append('column %d row %d: %s' % (c + 1, r + 1, '; '.join(bad)))
if (screen.cursor.x + 1, screen.cursor.y + 1) != (cursor_x, cursor_y):
    problems.append('cursor at %d,%d, local %d,%d' % (
        screen.cursor.x + 1, screen.cursor.y + 1, cursor_x, cursor_y))
print('\n'.join(problems[:20]))
sys.exit(1 if problems else 0)
)";

class CallerScreenTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    python_ = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (std::system((python_ + " -c 'import pyte' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "python3-pyte is not installed";
    }
    WriteFile("compare.py", kCompareScript);
    ShowStatusLine();
    DoorClrScr();
  }

  // Compares the caller's screen built from every byte sent so far with the local screen.
  void ExpectSameScreens() {
    WriteFile("sent.bin", Sent());
    WriteFile("cells.bin",
              std::string(reinterpret_cast<const char*>(bios::VideoMemory()), bios::kVideoBytes));
    const std::string command = python_ + " " + HostFile("compare.py") + " " +
                                HostFile("sent.bin") + " " + HostFile("cells.bin") + " 23 " +
                                std::to_string(CursorX()) + " " + std::to_string(CursorY()) +
                                " > " + HostFile("problems.txt") + " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << ReadFile("problems.txt");
  }

  std::string python_;
};

TEST_F(CallerScreenTest, QuestionScreenWithBackquoteCodes) {
  ExitInfoRecord.SetText(exitinfo::kName, 35, "Joe Caller");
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
