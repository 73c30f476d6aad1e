#include "door/output/avatar_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "door/output/both_screens.h"
#include "door/output/output_test_fixture.h"

namespace {

using namespace std::string_literals;

class AvatarFilterTest : public OutputFixture {
 protected:
  // Fills rows 1 to 25 with a letter per row ('A' on row 1 ...) in attribute 7.
  static void FillRows() {
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        std::uint8_t* cell = bios::VideoMemory() + (r - 1) * 160 + (c - 1) * 2;
        cell[0] = static_cast<std::uint8_t>('A' + r - 1);
        cell[1] = 7;
      }
    }
  }
};

// Each sequence: what each caller receives and where the local cursor and attribute end, from
// the cursor at column 10, row 5, attribute 7, at every split of the bytes. An AVATAR caller
// gets the sequence as it stands; the others get it in their own form, or nothing where their
// form cannot show it, and the local screen then does what their screen does.
// GCC 12 at -O3 takes the clean-up of the cases' strings, should a case's construction throw,
// for a read of strings not yet made (-Wmaybe-uninitialized).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST_F(AvatarFilterTest, SequencesReachEachCallerInItsOwnForm) {
  struct Result {
    std::string sent;
    int x, y;
    std::uint8_t attr;
  };
  struct Case {
    std::string in;
    Result avatar, ansi, plain;
  };
  const std::string spaces9(9, ' '), spaces10(10, ' ');
  const Result unchanged_ansi{"", 10, 5, 7}, unchanged_plain{"", 10, 5, 7};
  const Case cases[] = {
      // attribute, blink bit cleared
      {"\x16\x01\x9E",
       {"\x16\x01\x9E", 10, 5, 0x1E},
       {"\x1B[1;33;44m", 10, 5, 0x1E},
       {"", 10, 5, 0x1E}},
      {"\x16\x02", {"\x16\x02", 10, 5, 0x87}, {"\x1B[5m", 10, 5, 0x87}, {"", 10, 5, 0x87}},
      // plain text never goes up
      {"\x16\x03", {"\x16\x03", 10, 4, 7}, {"\x1B[1A", 10, 4, 7}, unchanged_plain},
      {"\x16\x04", {"\x16\x04", 10, 6, 7}, {"\x1B[1B", 10, 6, 7}, {"\r\n" + spaces9, 10, 6, 7}},
      {"\x16\x05", {"\x16\x05", 9, 5, 7}, {"\x1B[1D", 9, 5, 7}, {"\b", 9, 5, 7}},
      {"\x16\x06", {"\x16\x06", 11, 5, 7}, {"\x1B[1C", 11, 5, 7}, {" ", 11, 5, 7}},
      // row 3, column 20; row 30 is off the screen
      {"\x16\x08\x03\x14",
       {"\x16\x08\x03\x14", 20, 3, 7},
       {"\x1B[3;20H", 20, 3, 7},
       {spaces10, 20, 5, 7}},
      {"\x16\x08\x1E\x14", {"\x16\x08\x1E\x14", 10, 5, 7}, unchanged_ansi, unchanged_plain},
      {"\x19x\x04", {"\x19x\x04", 14, 5, 7}, {"xxxx", 14, 5, 7}, {"xxxx", 14, 5, 7}},
      // a repeated ESC would start a sequence at the caller
      {"\x19\x1B\x04", {"\x19\x1B\x04", 14, 5, 7}, unchanged_ansi, unchanged_plain},
      {"\x0C",
       {"\x16\x01\x03\x0C", 1, 1, 3},
       {"\x1B[0;36m\x1B[2J\x1B[H", 1, 1, 3},
       {"\x0C", 1, 1, 3}},
      // not a command: text, but no Ctrl-V for the others
      {"\x16\x16", {"\x16\x16", 12, 5, 7}, unchanged_ansi, unchanged_plain},
      {"\x16q", {"\x16q", 12, 5, 7}, {"q", 11, 5, 7}, {"q", 11, 5, 7}},
      // the pattern as text, three times
      {"\x16\x19\x02"
       "ab\x03",
       {"ababab", 16, 5, 7},
       {"ababab", 16, 5, 7},
       {"ababab", 16, 5, 7}},
      // clear and fill area, insert mode, scrolling, delete character: AVATAR callers only
      {"\x16\x0C\x1F\x01\x02",
       {"\x16\x0C\x1F\x01\x02", 10, 5, 0x1F},
       unchanged_ansi,
       unchanged_plain},
      {"\x16\x0D\x1F#\x01\x02",
       {"\x16\x0D\x1F#\x01\x02", 10, 5, 0x1F},
       unchanged_ansi,
       unchanged_plain},
      {"\x16\x09", {"\x16\x09", 10, 5, 7}, unchanged_ansi, unchanged_plain},
      {"\x16\x0A\x01\x01\x01\x19\x50",
       {"\x16\x0A\x01\x01\x01\x19\x50", 10, 5, 7},
       unchanged_ansi,
       unchanged_plain},
      {"\x16\x0E", {"\x16\x0E", 10, 5, 7}, unchanged_ansi, unchanged_plain},
  };
  for (CallerKind kind : {CallerKind::kPlain, CallerKind::kAnsi, CallerKind::kAvatar}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(KindName(kind)) + " " + Visible(c.in));
      const Result& want = kind == CallerKind::kAvatar ? c.avatar
                           : kind == CallerKind::kAnsi ? c.ansi
                                                       : c.plain;
      const OutputSnapshot out = ExpectSameAtEverySplit(kind, c.in, [] { crt::GotoXY(10, 5); });
      EXPECT_EQ(Visible(out.sent), Visible(want.sent));
      EXPECT_EQ(out.cursor_column, want.x);
      EXPECT_EQ(out.cursor_row, want.y);
      EXPECT_EQ(out.local_attr, want.attr);
      if (kind != CallerKind::kPlain) {
        EXPECT_EQ(out.remote_attr, want.attr);
      }
      if (kind != CallerKind::kAvatar) {
        EXPECT_EQ(out.sent.find_first_of("\x16\x19"), std::string::npos) << "no AVATAR byte";
      }
    }
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST_F(AvatarFilterTest, LocalEffectsOfTextSequences) {
  SetCaller(CallerKind::kAvatar);
  crt::GotoXY(1, 5);
  Write(
      "ab\x19-\x03"
      "cd");
  EXPECT_EQ(RowText(5), "ab---cd");
  Write("\x16\x08\x05\x03\x16\x07");  // to column 3 of row 5, clear to the end of the line
  EXPECT_EQ(RowText(5), "ab");
  Write("\x0C");
  EXPECT_EQ(RowText(5), "");
  EXPECT_EQ(AttrAt(40, 12), 3);
}

TEST_F(AvatarFilterTest, FillAndClearAreaWriteTheBlockAtTheCursor) {
  SetCaller(CallerKind::kAvatar);
  crt::GotoXY(3, 2);
  Write("\x16\x0D\x1F#\x02\x03");  // fill: attribute 1Fh, '#', 2 rows, 3 columns
  EXPECT_EQ(RowText(1), "");
  EXPECT_EQ(RowText(2), "  ###");
  EXPECT_EQ(RowText(3), "  ###");
  EXPECT_EQ(RowText(4), "");
  EXPECT_EQ(AttrAt(5, 3), 0x1F);
  EXPECT_EQ(AttrAt(6, 3), 7);
  EXPECT_EQ(CursorX(), 3);
  EXPECT_EQ(CursorY(), 2);
  EXPECT_EQ(LocalAttr, 0x1F);
  EXPECT_EQ(RemoteAttr, 0x1F);
  Write("\x16\x0C\xC2\x01\x02");  // clear: attribute C2h without blink, 1 row, 2 columns
  EXPECT_EQ(RowText(2), "    #");
  EXPECT_EQ(AttrAt(3, 2), 0x42);
  EXPECT_EQ(LocalAttr, 0x42);
  EXPECT_EQ(Visible(Sent()), Visible("\x16\x0D\x1F#\x02\x03\x16\x0C\xC2\x01\x02"));
}

TEST_F(AvatarFilterTest, AreaIsCutToTheTextAreaAndAnEmptyAreaDoesNothing) {
  struct Case {
    bool status_line;
    int x, y;
    std::uint8_t rows, columns;
    int filled_rows, filled_columns;
  };
  const Case cases[] = {
      {false, 78, 1, 1, 10, 1, 2},  // columns := 80 - 78
      {false, 1, 24, 5, 1, 1, 1},   // rows := 25 - 24
      {true, 1, 22, 5, 1, 1, 1},    // rows := 23 - 22 with the status line
      {false, 1, 1, 0, 5, 0, 0},    // 0 rows
      {false, 1, 1, 5, 0, 0, 0},    // 0 columns
      {false, 80, 1, 1, 1, 1, 1},   // the last column alone fits
      {false, 80, 1, 1, 2, 0, 0},   // columns := 80 - 80
      {true, 1, 23, 1, 1, 1, 1},    // the last row of the text area
      {true, 1, 23, 2, 1, 0, 0},    // rows := 23 - 23
  };
  for (const Case& c : cases) {
    Restart(CallerKind::kAvatar);
    FillRows();
    if (c.status_line) ShowStatusLine();
    crt::GotoXY(c.x, c.y);
    Write("\x16\x0D\x07*"s + static_cast<char>(c.rows) + static_cast<char>(c.columns));
    int rows = 0, columns = 0;
    for (int r = 1; r <= 25; ++r) {
      int in_row = 0;
      for (int col = 1; col <= 80; ++col) in_row += CharAt(col, r) == '*';
      if (in_row > 0) ++rows;
      columns = std::max(columns, in_row);
    }
    EXPECT_EQ(rows, c.filled_rows) << c.x << "," << c.y << " " << int{c.rows};
    EXPECT_EQ(columns, c.filled_columns) << c.x << "," << c.y << " " << int{c.columns};
    EXPECT_EQ(CharAt(c.x, c.y) == '*', c.filled_rows > 0);
  }
}

TEST_F(AvatarFilterTest, DeleteCharPullsTheLineLeft) {
  SetCaller(CallerKind::kAvatar);
  crt::GotoXY(1, 1);
  Write("ABCDE");
  RemoteAttr = 0x1E;
  for (int c = 6; c <= 80; ++c) bios::VideoMemory()[(c - 1) * 2] = 'z';
  crt::GotoXY(2, 1);
  Write("\x16\x0E");
  EXPECT_EQ(RowText(1).substr(0, 6), "ACDEzz");
  EXPECT_EQ(CharAt(79, 1), 'z');
  EXPECT_EQ(CharAt(80, 1), ' ');
  EXPECT_EQ(AttrAt(80, 1), 0x1E);
  EXPECT_EQ(CursorX(), 2);
}

TEST_F(AvatarFilterTest, InsertModeMakesRoomUntilAMoveTurnsItOff) {
  SetCaller(CallerKind::kAvatar);
  crt::GotoXY(1, 1);
  Write("ABC");
  bios::VideoMemory()[79 * 2] = 'Z';  // the cell in column 80 is lost
  crt::GotoXY(2, 1);
  Write("\x16\x09xy\r");
  EXPECT_EQ(RowText(1).substr(0, 5), "AxyBC");
  EXPECT_EQ(CharAt(80, 1), ' ');
  EXPECT_TRUE(AvatarInsertMode);
  Write(
      "\x16\x06"
      "Q");  // one column right: insert mode off, Q overwrites
  EXPECT_FALSE(AvatarInsertMode);
  EXPECT_EQ(RowText(1).substr(0, 5), "AQyBC");
}

TEST_F(AvatarFilterTest, ScrollAreaMovesTheWindowContentsAndPutsTheCursorBack) {
  struct Case {
    std::string in;  // n, top, left, bottom, right after the command byte
    std::string rows_2_to_5;
  };
  const Case cases[] = {
      {"\x16\x0A\x01\x02\x01\x04\x50"s, "CD E"},  // up one line in rows 2..4
      {"\x16\x0A\x02\x02\x01\x04\x50"s, "D  E"},
      {"\x16\x0B\x01\x02\x01\x04\x50"s, " BCE"},  // down one line
      {"\x16\x0A\x00\x02\x01\x04\x50"s, "   E"},  // n = 0 clears the area
      {"\x16\x0A\x01\x04\x01\x02\x50"s, "BCDE"},  // top below bottom: nothing
      {"\x16\x0A\x01\x00\x00\x03\x00"s, "C DE"},  // zero corners count as 1: column 1, rows 1..3
  };
  for (const Case& c : cases) {
    Restart(CallerKind::kAvatar);
    FillRows();
    crt::GotoXY(7, 9);
    Write(c.in);
    std::string firsts;
    for (int r = 2; r <= 5; ++r) firsts += static_cast<char>(CharAt(1, r));
    EXPECT_EQ(firsts, c.rows_2_to_5) << Visible(c.in);
    EXPECT_EQ(CursorX(), 7);
    EXPECT_EQ(CursorY(), 9);
    EXPECT_EQ(crt::WindowBottom(), 25);
    EXPECT_EQ(Visible(Sent()), Visible(c.in));
  }
}

TEST_F(AvatarFilterTest, TooLongPatternIsDroppedAndTheTextAfterItShows) {
  SetCaller(CallerKind::kAvatar);
  crt::GotoXY(1, 1);
  Write(
      "\x16\x19\xFC"
      "hello");
  EXPECT_EQ(RowText(1), "hello");
  EXPECT_EQ(Sent(), "hello");
  // The longest pattern that fits still repeats.
  TakeSent();
  Write("\x16\x19\xFB" + std::string(251, 'p') + "\x01");
  EXPECT_EQ(Sent(), std::string(251, 'p'));
}

// A pattern repeat inside a repeated pattern is dropped; the text after it shows. A pattern
// whose repetitions spell a new repeat of themselves (found by fuzzing a display file) once
// nested until the stack ran out.
TEST_F(AvatarFilterTest, PatternRepeatInsideARepeatedPatternIsDropped) {
  SetCaller(CallerKind::kAvatar);
  crt::GotoXY(1, 1);
  Write(
      "\x16\x19\x05"
      "\x16\x19\x01"
      "x\x03\x02"
      "after");
  EXPECT_EQ(Sent(), "after");
  EXPECT_EQ(RowText(1), "after");
  TakeSent();
  Write("\x16\x19\xE3\x19\x16\x19\xE3\x19" + std::string(600, 'z'));  // must not crash
  TakeSent();
  Write(
      "\x16\x19\x02"
      "ab\x03");
}

// A pattern whose repetitions left a repeat of itself open (found by fuzzing the output
// chain) once took every byte written after it as the count of yet another repeat.
TEST_F(AvatarFilterTest, SequenceLeftOpenByARepeatedPatternEndsWithIt) {
  SetCaller(CallerKind::kAvatar);
  crt::GotoXY(1, 1);
  // Twice "x", Ctrl-V Ctrl-Y 4: the first x shows, the rest is a repeat left open.
  Write(
      "\x16\x19\x04"
      "x\x16\x19\x04"
      "\x02");
  EXPECT_TRUE(AvatarInPlainText());  // back in plain text
  Write("after");
  EXPECT_EQ(Sent(), "xafter");
  EXPECT_EQ(RowText(1), "xafter");
}

// A line of a text the sysop supplies holding a pattern that spells its own repeat: Ctrl-V
// Ctrl-Y with the pattern Ctrl-V Ctrl-Y 4 Ctrl-V Ctrl-Y, five times. Once it left the filter in
// a state that made itself again, swallowing the rest of the line and sending one line of 170
// bytes as 10,911. The text after it shows, on both screens, and the line sends about its own
// length.
TEST_F(AvatarFilterTest, PatternSpellingItsOwnRepeatLeavesTheTextAfterIt) {
  const std::string repeat = "\x89\x04\x16\x19\x05\x16\x19\x04\x16\x19\x05";
  const std::string after = "the text after the pattern";
  std::string line = "Before " + repeat + " " + after;
  line += std::string(170 - line.size(), '.');
  for (CallerKind kind : {CallerKind::kAvatar, CallerKind::kAnsi, CallerKind::kPlain}) {
    SCOPED_TRACE(KindName(kind));
    Restart(kind);
    crt::GotoXY(1, 1);
    Write(line + "\r\n");
    Write("next line");
    EXPECT_TRUE(AvatarInPlainText());
    const std::string sent = TakeSent();
    EXPECT_NE(sent.find(after + std::string(10, '.')), std::string::npos) << Visible(sent);
    EXPECT_NE(sent.find("\r\nnext line"), std::string::npos) << Visible(sent);
    EXPECT_LE(sent.size(), 2 * line.size()) << Visible(sent);
    const std::string shown = RowText(1) + RowText(2) + RowText(3) + RowText(4);
    EXPECT_NE(shown.find(after), std::string::npos) << shown;
    EXPECT_NE(shown.find("next line"), std::string::npos) << shown;
  }
}

}  // namespace
