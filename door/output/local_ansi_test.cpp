/*
 * Writes ANSI sequences through the door's output and checks what they do to the local screen: its
 * text, cursor and attributes, and in places the bytes the caller gets. The interpreter keeps its
 * parameters, their count and the saved cursor from one Write to the next, so the order of writes
 * within a test matters. A later sequence can act on what an earlier one left, and a sequence cut
 * between writes still completes.
 */
#include "door/output/local_ansi.h"

#include <gtest/gtest.h>

#include <string>

#include "door/output/output_test_fixture.h"

namespace {

using namespace std::string_literals;

class LocalAnsiTest : public OutputFixture {};

TEST_F(LocalAnsiTest, SgrParametersChangeTheLocalAttributeAndRemoteFollows) {
  struct Case {
    std::uint8_t before;
    const char* sequence;
    std::uint8_t after;
  };
  // Underline on and off (4 and 24) keep just the background bits, so blink and intensity go too:
  // 0x9F gives 0x10 | 1 = 0x11. Parameters apply left to right: 36 makes 0x07 into 0x03, 41 makes
  // it 0x43, and 1 makes it 0x4B.
  const Case cases[] = {
      {0x07, "\x1B[1;33m", 0x0E},    {0x0E, "\x1B[0m", 0x07},  {0x01, "\x1B[1;37;44m", 0x1F},
      {0x9F, "\x1B[m", 0x07},        {0x0F, "\x1B[2m", 0x07},  {0x0F, "\x1B[22m", 0x07},
      {0x9F, "\x1B[4m", 0x11},       {0x17, "\x1B[5m", 0x97},  {0x9F, "\x1B[7m", 0x70},
      {0x9F, "\x1B[8m", 0x00},       {0x9A, "\x1B[24m", 0x17}, {0x91, "\x1B[27m", 0x07},
      {0x8C, "\x1B[31m", 0x8C},      {0x07, "\x1B[42m", 0x27}, {0x07, "\x1B[99;3m", 0x07},
      {0x07, "\x1B[36;41;1m", 0x4B},
  };
  for (const Case& c : cases) {
    LocalAttr = c.before;
    // Both attributes start equal, so a changed RemoteAttr shows that the sequence set it along
    // with LocalAttr.
    RemoteAttr = c.before;
    Write(c.sequence);
    EXPECT_EQ(LocalAttr, c.after) << Visible(c.sequence);
    EXPECT_EQ(RemoteAttr, c.after) << Visible(c.sequence);
    EXPECT_EQ(Visible(TakeSent()), Visible(c.sequence)) << "the caller gets it unchanged";
  }
}

TEST_F(LocalAnsiTest, Sgr25TakesForegroundAndIntensityFromTheCallersAttribute) {
  LocalAttr = 0x97;
  // The two differ so that the source shows: background 0x10 comes from LocalAttr, 0x0E from
  // RemoteAttr, and the blink bit of 0x97 is dropped.
  RemoteAttr = 0x1E;
  Write("\x1B[25m");
  EXPECT_EQ(LocalAttr, 0x1E);
}

// A move past an edge stops at the edge, as the cursor of the caller's terminal does.
TEST_F(LocalAnsiTest, CursorSequencesMoveWithinTheTextArea) {
  struct Case {
    const char* sequence;
    int x, y;  // from column 10, row 5
    bool status_line = false;
  };
  // In "[;4H" the semicolon leaves the first parameter 0, which counts as row 1, and 4 becomes the
  // column.
  const Case cases[] = {
      {"\x1B[7;3H", 3, 7},         {"\x1B[7;3f", 3, 7},     {"\x1B[H", 1, 1},
      {"\x1B[;4H", 4, 1},          {"\x1B[2A", 10, 3},      {"\x1B[A", 10, 4},
      {"\x1B[5A", 10, 1},          {"\x1B[9A", 10, 1},      {"\x1B[3B", 10, 8},
      {"\x1B[B", 10, 6},           {"\x1B[30B", 10, 25},    {"\x1B[4C", 14, 5},
      {"\x1B[9D", 1, 5},           {"\x1B[10D", 1, 5},      {"\x1B[90C", 80, 5},
      {"\x1B[26;1H", 1, 25},       {"\x1B[99;99H", 80, 25}, {"\x1B[30B", 10, 23, true},
      {"\x1B[24;7H", 7, 23, true},
  };
  for (const Case& c : cases) {
    Restart(CallerKind::kAnsi);
    if (c.status_line) ShowStatusLine();
    crt::GotoXY(10, 5);
    Write(c.sequence);
    EXPECT_EQ(CursorX(), c.x) << Visible(c.sequence);
    EXPECT_EQ(CursorY(), c.y) << Visible(c.sequence);
  }
}

TEST_F(LocalAnsiTest, SaveRestoreClearsAndLines) {
  crt::GotoXY(1, 1);
  Write("one\r\ntwo\r\nthree");
  // The save happens at column 6, just after "three", so the restored cursor puts "!" there.
  Write("\x1B[s\x1B[1;1H\x1B[u!");
  EXPECT_EQ(RowText(3), "three!");
  Write("\x1B[2;1H\x1B[L");  // an empty line at row 2
  EXPECT_EQ(RowText(2), "");
  EXPECT_EQ(RowText(3), "two");
  Write("\x1B[2M");  // rows 2 and 3 go
  EXPECT_EQ(RowText(2), "three!");
  Write("\x1B[1;2H\x1B[K");
  EXPECT_EQ(RowText(1), "o");
  Write("\x1B[J\x1B[0J");  // only 2 clears the screen
  EXPECT_EQ(RowText(1), "o");
  LocalAttr = 0x1E;
  Write("\x1B[2J");
  EXPECT_EQ(RowText(1), "");
  // The last cell proves that the clear reaches the corner and fills with LocalAttr.
  EXPECT_EQ(AttrAt(80, 25), 0x1E);
  EXPECT_EQ(CursorX(), 1);
  EXPECT_EQ(CursorY(), 1);
}

// A parameter past 255 counts as 255: the whole sequence is swallowed on both screens, as the
// caller's terminal takes it, and a move after it lands on the same column on both.
TEST_F(LocalAnsiTest, ParameterPast255CountsAs255AndTheSequenceCompletes) {
  crt::GotoXY(1, 1);
  // 300 reaches 30 and the next digit would pass 255, so it sticks at 255; 256 does so at its last
  // digit.
  Write("\x1B[300mX\x1B[255mY\x1B[256mZ\x1B[99999;1mW");
  EXPECT_EQ(RowText(1), "XYZW");
  EXPECT_EQ(LocalAttr, 0x0F) << "the 1 after the long parameter still counts";
  crt::GotoXY(1, 2);
  // Column 80 less 2 puts q at 78; then column 1 plus 3 puts r at 4.
  Write("\x1B[1000C\x1B[2Dq\x1B[1000D\x1B[3Cr");
  EXPECT_EQ(RowText(2), "   r" + std::string(73, ' ') + "q");
}

TEST_F(LocalAnsiTest, ParametersPastTheHundredthAreDroppedAndTheSequenceCompletes) {
  std::string ones;
  for (int i = 0; i < 100; ++i) ones += "1;";
  crt::GotoXY(1, 1);
  Write("\x1B[" + ones + "44mX");  // the 101st parameter (44) has no place
  EXPECT_EQ(LocalAttr, 0x0F);
  EXPECT_EQ(RowText(1), "X");
  std::string many = "\x1B[";
  for (int i = 0; i < 300; ++i) many += "0;";
  Write(many + "45m");
  EXPECT_EQ(LocalAttr, 0x07);
  // 198 characters are 99 pairs of "1;", so 44 takes the 100th place and sets the blue background.
  Write("\x1B[" + ones.substr(0, 198) + "44mY");  // exactly 100 parameters
  EXPECT_EQ(LocalAttr, 0x1F);
  EXPECT_EQ(RowText(1), "XY");
}

TEST_F(LocalAnsiTest, FinalByteAfterEscWithoutBracketUsesTheLeftParameters) {
  Write("\x1B[5;10H");
  crt::GotoXY(1, 1);
  // GotoXY leaves the parameters alone, so 5 and 10 still stand for this H.
  Write("\x1BH");
  EXPECT_EQ(CursorX(), 10);
  EXPECT_EQ(CursorY(), 5);
  Write(
      "\x1B[12;1H"
      "ab\x1B\x1B[2D");  // a second ESC inside a sequence starts it again
  EXPECT_EQ(CursorX(), 1);
  EXPECT_EQ(CursorY(), 12);
}

TEST_F(LocalAnsiTest, SequencesSplitAtEveryPositionEndTheSame) {
  // F overwrites D at the saved column 7, then K wipes E at column 11 before G lands at 8.
  const std::string text = "\x1B[1;33mA\x1B[2;5HB\x1B[0;44mC\x1B[sD\x1B[3CE\x1B[uF\x1B[KG";
  const OutputSnapshot out = ExpectSameAtEverySplit(CallerKind::kAnsi, text);
  EXPECT_EQ(out.sent, text);
  EXPECT_EQ(RowText(1), "A");
  EXPECT_EQ(RowText(2), "    BCFG");
}

}  // namespace
