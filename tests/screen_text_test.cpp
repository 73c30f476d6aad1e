// The reader of screen text must show what a caller's terminal shows, or the end-to-end
// tests that read screens through it would pass or fail for the wrong reasons.
#include "tests/screen_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using screen_text::Form;
using screen_text::Screen;

// Plays each case from a fresh terminal and compares the first rows and the final cursor, column
// before row.
TEST(ScreenTextTest, CallerBytesBecomeTheRowsTheCallersTerminalShows) {
  struct Case {
    const char* what;
    Form form;
    std::string bytes;
    // Rows further down are not compared.
    std::vector<std::string> top_rows;  // the first rows of the screen
    std::pair<int, int> cursor;
  };
  const std::string full_row(80, 'x');
  // In the insert and delete case, "!" lands at the saved column 6, deleting "bc" leaves "adef!",
  // inserting one blank gives "a def!", and removing row 1 brings "2" up. In the AVATAR case, Z
  // goes to row 3, column 2; one row up, Y follows at index 2, the rest of the row is cleared, and
  // two steps left put q at index 1, which gives " qY".
  const Case cases[] = {
      {"ANSI clear, home and lines",
       Form::kAnsi,
       "old\x1B[2J\x1B[Hab\r\ncd",
       {"ab", "cd", ""},
       {2, 1}},
      {"ANSI clear homes the cursor", Form::kAnsi, "\r\n\r\nold\x1B[2Jnew", {"new"}, {3, 0}},
      {"ANSI position and clear to the end of the row",
       Form::kAnsi,
       "hello\r\nworld\x1B[1;3H\x1B[K",
       {"he", "world"},
       {2, 0}},
      {"ANSI moves, colours and terminal modes show nothing",
       Form::kAnsi,
       "\x1B[?25l\x1B[1;37;44mA\x1B[2CB\x1B[3;1HC\x1B[AD\x1B[2DE",
       {"A  B", "ED", "C"},
       {1, 1}},
      {"ANSI save, restore, insert and delete",
       Form::kAnsi,
       "abcdef\x1B[s\r\n1\r\n2\x1B[u!\x1B[1;2H\x1B[2P\x1B[1@\x1B[2;1H\x1B[M",
       {"a def!", "2"},
       {0, 1}},
      {"a full row moves the cursor on at once",
       Form::kAnsi,
       full_row + "\r\nb",
       {full_row, "", "b"},
       {1, 2}},
      {"tabs and backspaces",
       Form::kAnsi,
       "a\tb\x08\x08"
       "c",
       {"a      cb"},
       {8, 0}},
      {"the bottom row scrolls up",
       Form::kPlain,
       std::string(25, '\n') + "last",
       {"", ""},
       {4, 24}},
      {"AVATAR codes",
       Form::kAvatar,
       "old\x0C\x16\x01\x1F"
       "ab\x19-\x03\x16\x08\x03\x02Z\x16\x03Y\x16\x07\x16\x05\x16\x05q",
       {"ab---", " qY", " Z"},
       {2, 1}},
      {"AVATAR/0+ codes of text files are skipped with their parameters",
       Form::kAvatar,
       "a\x16\x0C\x07\x02\x02"
       "b\x16\x19\x02xy\x03"
       "c",
       {"abxyxyxyc"},
       {9, 0}},
      {"AVATAR has no escape sequences", Form::kAvatar, "\x1B[2J", {"[2J"}, {3, 0}},
      {"plain text: a form feed clears, no escape sequences",
       Form::kPlain,
       "old\x0Cnew\x1B[1mbold",
       {"new[1mbold"},
       {10, 0}},
      {"code page 437 bytes stay as they are",
       Form::kAnsi,
       "\xC4\xC4\xFF\x01",
       {"\xC4\xC4\xFF"},
       {3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Screen screen = Screen::OfCaller(c.bytes, c.form);
    // Stops the test here on a wrong height, because the loop below indexes rows without a bounds
    // check.
    ASSERT_EQ(screen.size(), Screen::kRows);
    for (std::size_t row = 0; row < c.top_rows.size(); ++row) {
      EXPECT_EQ(screen[static_cast<int>(row)], c.top_rows[row]) << "row " << row << "\n"
                                                                << screen.Dump();
    }
    EXPECT_EQ(screen.cursor(), c.cursor);
  }
  // The table sees only the top rows. Of the 25 line feeds, 24 reach the bottom row and the last
  // one scrolls, so the text must stand in row 24.
  EXPECT_EQ(Screen::OfCaller(std::string(25, '\n') + "last", Form::kPlain)[24], "last");
}

TEST(ScreenTextTest, RowsAreFoundWholeAndThePromptUpToTheCursor) {
  const Screen screen = Screen::OfCaller("  [ 0]  Tea\r\n  [ 1]  Coffee\r\n\r\nUw antwoord: ");
  // The empty string stands for the blank row above the prompt, which must match too.
  EXPECT_TRUE(screen.HasRows({"  [ 0]  Tea", "  [ 1]  Coffee", ""}));
  EXPECT_FALSE(screen.HasRows({"  [ 0]  Tea", "  [ 1]  Coffe"})) << "rows are compared whole";
  EXPECT_FALSE(screen.HasRows({"  [ 1]  Coffee", "  [ 0]  Tea"}));
  EXPECT_EQ(screen.RowOf("Coffee"), 1);
  EXPECT_EQ(screen.RowOf("Milk"), -1);
  // The stored row has lost the prompt's last blank; BeforeCursor restores it from the cursor,
  // which waits at column 13.
  EXPECT_EQ(screen[3], "Uw antwoord:");
  EXPECT_EQ(screen.BeforeCursor(), "Uw antwoord: ");
}

TEST(ScreenTextTest, PrintedLinesAreRows) {
  // The carriage return goes first and then the blanks before it, so "one  \r" becomes "one". Four
  // lines are filled up with two empty rows to reach six.
  const Screen lines = Screen::OfLines("one  \r\ntwo\n\nfour", 6);
  EXPECT_EQ(lines.rows(), (std::vector<std::string>{"one", "two", "", "four", "", ""}));
  // The closing line feed ends the second row and opens no third.
  EXPECT_EQ(Screen::OfLines("a\nb\n").size(), 2);
  EXPECT_EQ(Screen::OfLines("a\nb\nc\n", 2).rows(), (std::vector<std::string>{"a", "b"}));
  // The break inside "edge" disappears because Joined puts nothing between rows.
  EXPECT_EQ(Screen::OfLines("wrapped at the ed\nge\n").Joined(), "wrapped at the edge");
}

}  // namespace
