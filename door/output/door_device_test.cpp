#include "door/output/door_device.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "door/input/keyboard.h"
#include "door/output/output_test_fixture.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"

namespace {

using namespace std::string_literals;

class DoorDeviceTest : public OutputFixture {};

TEST_F(DoorDeviceTest, CodeSplitBetweenTwoPiecesStillWorks) {
  // Bytes 125..129 of a 200-byte write hold "`A14:": the code spans the two pieces.
  std::string text = std::string(125, 'a') + "`A14:" + std::string(70, 'b');
  ASSERT_EQ(text.size(), 200u);
  crt::GotoXY(1, 1);
  Write(text);
  EXPECT_EQ(Sent(), std::string(125, 'a') + "\x1B[1;33m" + std::string(70, 'b'));
  EXPECT_EQ(AttrAt(45, 2), 7);   // the 125th a
  EXPECT_EQ(AttrAt(46, 2), 14);  // the first b
}

TEST_F(DoorDeviceTest, WriteOf200BytesIsCentredPieceByPiece) {
  crt::GotoXY(1, 5);
  Write("`C:Hello");
  EXPECT_EQ(RowText(5), std::string(38, ' ') + "Hello");
  EXPECT_EQ(Visible(TakeSent()), Visible("\x1B[38CHello"));
  // A first piece of 128 bytes, then one of 72 that starts with a centring code of its own.
  const std::string first = "`C:" + std::string(123, 'x') + "\r\n";
  const std::string second = "`C:Hi\r\n" + std::string(65, 'y');
  ASSERT_EQ(first.size() + second.size(), 200u);
  crt::GotoXY(1, 7);
  Write(first + second);
  EXPECT_EQ(RowText(7), std::string(80, 'x'));  // wider than 80: column 1, then wrapped
  EXPECT_EQ(RowText(9), std::string(39, ' ') + "Hi");
  EXPECT_EQ(RowText(10), std::string(65, 'y'));
}

TEST_F(DoorDeviceTest, LongWriteGoesAsItsPiecesWrittenOneByOne) {
  // Pieces that start with a centring code, one that is a code's middle, codes and plain
  // text across the pieces' borders, and more than a block of 32 KiB.
  std::string text;
  for (int piece = 0; text.size() < 40'000; ++piece) {
    std::string p = piece % 3 == 0   ? "`C:Title " + std::to_string(piece) + "\r\n"
                    : piece % 3 == 1 ? "lines\r\n`A14:yellow `C:not at the start\r\n"
                                     : "";
    while (p.size() < kDoorBufferSize) p += "text, then `A7:grey `";
    text += p.substr(0, kDoorBufferSize);
  }
  text += "tail`C:";
  std::string sent[2];
  std::vector<std::uint8_t> screen[2];
  for (int pass = 0; pass < 2; ++pass) {
    crt::ClrScr();
    crt::GotoXY(1, 1);
    if (pass == 0) {
      Write(text);
    } else {
      for (std::size_t at = 0; at < text.size(); at += kDoorBufferSize) {
        Write(std::string_view(text).substr(at, kDoorBufferSize));
      }
    }
    sent[pass] = TakeSent();
    screen[pass].assign(bios::VideoMemory(), bios::VideoMemory() + 4000);
  }
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_EQ(screen[0], screen[1]);
  EXPECT_EQ(Visible(sent[0].substr(0, 12)), Visible("\x1B[37CTitle 0")) << "centred";
}

TEST_F(DoorDeviceTest, CentringMeasuresTheVisibleTextOfTheFirstLine) {
  CallerRecordForTests().SetText(exitinfo::kName, "Joe Caller");
  const struct {
    std::string text;
    int column;
  } cases[] = {
      {"`c:Hello", 39},  // lower-case c centres too
      {"`C:`A14:Hi \x06"
       "A!",
       34},                           // "Hi Joe Caller!": 14 wide
      {"`C:Top``\r\nnext line", 40},  // doubled backquote counts 0; cut at the line end
      {"`C:" + std::string(81, '-'), 1},
      {"`C:" + std::string(80, '-'), 1},
      {"`C:`F12:Menu`E:", 39},
  };
  for (const auto& c : cases) {
    Restart(CallerKind::kAnsi);
    CallerRecordForTests().SetText(exitinfo::kName, "Joe Caller");
    crt::GotoXY(1, 5);
    Write(c.text);
    int first = 1;
    while (first <= 80 && CharAt(first, 5) == ' ') ++first;
    EXPECT_EQ(first, c.column) << Visible(c.text);
  }
}

TEST_F(DoorDeviceTest, NoCarrierShowsLocallyAndSendsNothing) {
  platform_.caller().carrier = false;
  crt::GotoXY(1, 1);
  // The piece is shown whole; the poll after it notices the carrier loss and ends the door.
  EXPECT_EQ(RunUntilEnd([&] { Write("`A14:quiet"); }), 0);
  EXPECT_EQ(RowText(1), "quiet");
  EXPECT_EQ(AttrAt(1, 1), 14);
  EXPECT_EQ(Sent(), "");
  Restart(CallerKind::kAnsi);
  LocalMode = true;  // a local call: nothing goes to the port
  crt::GotoXY(1, 1);
  Write("local");
  EXPECT_EQ(RowText(1), "local");
  EXPECT_EQ(Sent(), "");
}

TEST_F(DoorDeviceTest, ReadLineEchoesOnBothScreensAndKeepsTheKeys) {
  const struct {
    std::string keys;
    std::string line;
    std::string echo;
  } cases[] = {
      {"\x08"
       "ab\x08"
       "c\r",
       "ac", "ab\b \bc\r\n"},              // backspace at the start does nothing
      {"a`b\r", "a`b", "a`b\r\n"},         // one backquote shown and kept
      {"x\t\x01\x1By\r", "xy", "xy\r\n"},  // control keys are ignored
      {"\r", "", "\r\n"},
  };
  for (const auto& c : cases) {
    Restart(CallerKind::kAnsi);
    platform_.caller().Send(c.keys);
    std::string line;
    std::getline(std::cin, line);
    EXPECT_EQ(Visible(line), Visible(c.line + "\r")) << Visible(c.keys);
    EXPECT_EQ(Visible(Sent()), Visible(c.echo)) << Visible(c.keys);
  }
  // An extended key from the local keyboard is dropped whole.
  Restart(CallerKind::kAnsi);
  platform_.keys().PushExtended(72);
  platform_.keys().Push("ok\r");
  std::string line;
  std::getline(std::cin, line);
  EXPECT_EQ(line, "ok\r");
  EXPECT_EQ(RowText(1), "ok");
}

TEST_F(DoorDeviceTest, ReadLineIgnoresKeysPast126UntilEnter) {
  platform_.caller().Send(std::string(130, 'k') + "\b\r");
  std::string line;
  std::getline(std::cin, line);
  EXPECT_EQ(line, std::string(125, 'k') + "\r");  // 126 kept, then one taken back
  EXPECT_EQ(Sent(), std::string(126, 'k') + "\b \b\r\n");
}

// The caller and the local screen get the same whatever the driver takes of each run at once:
// all of it, a few characters, one, or nothing until its full buffer has room again.
TEST_F(DoorDeviceTest, OutputIsTheSameHoweverTheDriverTakesIt) {
  std::string text;
  for (int i = 0; i < 6; ++i) {
    text += "plain text " + std::to_string(i) + " `A14:colour\x1B[1;31mred\x1B[0m\r\n";
    text += std::string(70, static_cast<char>('a' + i)) + "\x16\x01\x1E`A7:end\r\n";
  }
  struct Case {
    std::size_t block_limit;
    int full_for_passes;  // the buffer is full until this many idle passes have gone by
  };
  std::string sent;
  std::string screen;
  for (const Case& c : {Case{0, 0}, Case{7, 0}, Case{1, 0}, Case{0, 3}}) {
    Restart(CallerKind::kAvatar);
    crt::ClrScr();
    platform_.caller().block_limit = c.block_limit;
    if (c.full_for_passes > 0) {
      platform_.caller().transmit_full = true;
      platform_.caller().transmit_backlog = 1'000'000;
      const int until = platform_.idle_passes + c.full_for_passes;
      platform_.on_idle = [this, until] {
        if (platform_.idle_passes >= until) {
          platform_.caller().transmit_full = false;
          platform_.caller().transmit_backlog = 0;
        }
      };
    }
    Write(text);
    platform_.on_idle = nullptr;
    const std::string now(reinterpret_cast<const char*>(bios::VideoMemory()), 80 * 25 * 2);
    if (sent.empty()) {
      sent = Sent();
      screen = now;
      continue;
    }
    EXPECT_EQ(Visible(Sent()), Visible(sent)) << c.block_limit << " " << c.full_for_passes;
    EXPECT_TRUE(now == screen) << c.block_limit << " " << c.full_for_passes;
  }
  EXPECT_GT(platform_.idle_passes, 0);  // the full buffer was waited out
}

TEST_F(DoorDeviceTest, StopKeyStopsOutputAndIsReadNext) {
  SetStopKeys("Ss");
  platform_.caller().Send("XS");
  Write("abcdef");
  // The X is read at the first byte and lost; the S at the second stops what follows.
  EXPECT_EQ(Sent(), "ab");
  EXPECT_EQ(CurrentStopKeyState(), StopKeyState::kStopped);
  Write("more");
  EXPECT_EQ(Sent(), "ab");
  EXPECT_TRUE(StopKeyPressed());
  EXPECT_EQ(WaitStopKey(), 'S');
  EXPECT_EQ(CurrentStopKeyState(), StopKeyState::kNone);
  EXPECT_EQ(platform_.caller().purges, 1);
  Write("after");
  EXPECT_EQ(Sent(), "abafter");
  EXPECT_TRUE(RemoteKeyQueue.empty());
}

TEST_F(DoorDeviceTest, LocalStopKeyGoesBackToTheLocalQueue) {
  SetStopKeys("s");
  platform_.keys().Push("s");
  Write("xyz");
  EXPECT_EQ(Sent(), "x");
  EXPECT_EQ(LocalKeyQueue, "s");
  EXPECT_EQ(WaitKey(), 's');
  EXPECT_TRUE(LastKeyWasLocal);
}

TEST_F(DoorDeviceTest, StopKeyPressedLeavesTheKeyAndDropsOthers) {
  SetStopKeys("Q");
  platform_.caller().Send("a");
  EXPECT_FALSE(StopKeyPressed());  // the a is dropped
  platform_.keys().PushExtended(59);
  EXPECT_FALSE(StopKeyPressed());  // an extended key is dropped whole
  EXPECT_FALSE(StopKeyPressed());
  platform_.caller().Send("Q");
  EXPECT_TRUE(StopKeyPressed());
  EXPECT_EQ(CurrentStopKeyState(), StopKeyState::kArmed);  // this test does not stop output
  EXPECT_EQ(RemoteKeyQueue, "Q");
  SetStopKeys("");
  EXPECT_TRUE(StopKeyPressed());  // with no stop keys: any key waiting
}

TEST_F(DoorDeviceTest, RepeatedPatternIsWrittenThroughAFreshBuffer) {
  // The pattern repeat writes to standard output from inside the piece being processed; the
  // rest of that piece follows it.
  crt::GotoXY(1, 2);
  Write(
      "[\x16\x19\x02"
      "ab\x03]");
  EXPECT_EQ(RowText(2), "[ababab]");
  EXPECT_EQ(Sent(), "[ababab]");
  // The repeated bytes pass the display codes too.
  crt::GotoXY(1, 3);
  Write(
      "\x16\x19\x05"
      "`A14:"
      "\x01"
      "x");
  EXPECT_EQ(AttrAt(1, 3), 14);
}

TEST_F(DoorDeviceTest, LocalConsoleShowsTextBeforeTheRunAndCopiesItWithoutTerminal) {
  DoorRemove();
  std::ostringstream host_output;
  std::streambuf* original = std::cout.rdbuf(host_output.rdbuf());
  InstallLocalConsole();
  LocalAttr = 0x1E;
  crt::GotoXY(1, 1);
  std::cout << "\xFE"
            << " Banner\r\n"
            << 42 << '!';
  EXPECT_EQ(RowText(1), "\xFE Banner");
  EXPECT_EQ(RowText(2), "42!");
  EXPECT_EQ(AttrAt(2, 1), 0x1E);
  EXPECT_EQ(host_output.str(), "\u25A0 Banner\n42!");
  platform_.keys().present = true;  // a terminal shows the screen: nothing is copied
  std::cout << "x";
  EXPECT_EQ(host_output.str(), "\u25A0 Banner\n42!");
  // DoorInstall keeps LocalConsole and DoorRemove gives it back.
  DoorInstall();
  std::cout << "door";
  EXPECT_EQ(Sent(), "door");
  DoorRemove();
  std::cout << "y";
  EXPECT_EQ(RowText(2), "42!xdoory");
  ResetDoorDevice();
  EXPECT_EQ(std::cout.rdbuf(), host_output.rdbuf());
  std::cout.rdbuf(original);
}

TEST_F(DoorDeviceTest, EndOfProgramInsideOutputPassesTheStream) {
  // The program's end on the test platform is an exception; the stream must not swallow it.
  platform_.idle_limit = 0;
  SetCaller(CallerKind::kAnsi);
  EXPECT_EQ(RunUntilEnd([&] { Write("\x01"); }), 250);  // Ctrl-A waits: the idle guard ends it
  EXPECT_TRUE(std::cout.bad());
  Restart(CallerKind::kAnsi);
  Write("fine");
  EXPECT_EQ(Sent(), "fine");
}

}  // namespace
