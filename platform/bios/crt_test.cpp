#include "platform/bios/crt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "door/testing/door_fixture.h"
#include "platform/bios/bios.h"

namespace {

class CrtTest : public DoorFixture {
 protected:
  // The characters of columns from..to (1-based, inclusive) of a screen row (1-based).
  static std::string Row(int row, int from = 1, int to = bios::kScreenColumns) {
    std::string text;
    for (int c = from; c <= to; ++c) {
      text.push_back(static_cast<char>(bios::VideoMemory()[(row - 1) * 160 + (c - 1) * 2]));
    }
    return text;
  }
  static std::uint8_t Attr(int column, int row) {
    return bios::VideoMemory()[(row - 1) * 160 + (column - 1) * 2 + 1];
  }
  // Fills the whole screen with a letter per row ('a' on row 1 ...), attribute 7.
  static void FillRows() {
    for (int r = 0; r < bios::kScreenRows; ++r) {
      for (int c = 0; c < bios::kScreenColumns; ++c) {
        bios::VideoMemory()[r * 160 + c * 2] = static_cast<std::uint8_t>('a' + r);
      }
    }
  }
};

TEST_F(CrtTest, WritesWrapAtTheWindowEdgeAndScrollOnlyTheWindow) {
  FillRows();
  crt::Window(11, 3, 15, 4);  // 5 columns, 2 rows
  crt::SetTextAttr(0x1E);
  crt::Write("12345678");
  EXPECT_EQ(Row(3, 10, 16), "c12345c");
  EXPECT_EQ(Row(4, 10, 16), "d678ddd");
  EXPECT_EQ(crt::WhereX(), 4);
  EXPECT_EQ(crt::WhereY(), 2);
  EXPECT_EQ(Attr(11, 3), 0x1E);

  // Filling the last row to its end scrolls the window up one row; the screen around it
  // stays as it was.
  crt::Write("90");
  EXPECT_EQ(Row(3, 10, 16), "c67890c");
  EXPECT_EQ(Row(4, 10, 16), "d     d");
  EXPECT_EQ(Attr(12, 4), 0x1E);  // the new row is blanked in the text attribute
  EXPECT_EQ(Row(2), std::string(80, 'b'));
  EXPECT_EQ(Row(5), std::string(80, 'e'));
  EXPECT_EQ(crt::WhereX(), 1);
  EXPECT_EQ(crt::WhereY(), 2);
  EXPECT_EQ(crt::CursorColumn(), 10);
  EXPECT_EQ(crt::CursorRow(), 3);
}

TEST_F(CrtTest, ControlBytes) {
  crt::Window(5, 1, 20, 2);
  crt::Write("ab\r");
  EXPECT_EQ(crt::WhereX(), 1);
  crt::Write("X\nY");  // LF moves down only
  EXPECT_EQ(Row(1, 5, 7), "Xb ");
  EXPECT_EQ(Row(2, 5, 7), " Y ");
  // Backspace moves back (without erasing) and stops at the window's left edge.
  crt::Write("\b\b\b\bZ");
  EXPECT_EQ(Row(2, 4, 7), " ZY ");
  // LF on the last row scrolls the window.
  crt::Write("\n");
  EXPECT_EQ(Row(1, 5, 7), "ZY ");
  EXPECT_EQ(crt::WhereY(), 2);
  // The bell rings the terminal and stores nothing.
  crt::Write("\a");
  EXPECT_EQ(platform_.keys().bells, 1);
  EXPECT_EQ(crt::WhereX(), 2);
  // Other control codes are glyphs in video memory.
  crt::Write(std::string_view("\x00\x1B", 2));
  EXPECT_EQ(Row(2, 6, 7), std::string("\x00\x1B", 2));
}

TEST_F(CrtTest, ClearingStaysInsideTheWindow) {
  FillRows();
  crt::Window(3, 2, 6, 3);
  crt::SetTextAttr(0x47);
  crt::GotoXY(2, 1);
  crt::ClrEol();
  EXPECT_EQ(Row(2, 1, 8), "bbb   bb");
  EXPECT_EQ(Attr(6, 2), 0x47);
  EXPECT_EQ(Attr(7, 2), 7);
  EXPECT_EQ(crt::WhereX(), 2);  // the cursor stays

  crt::ClrScr();
  EXPECT_EQ(Row(2, 1, 8), "bb    bb");
  EXPECT_EQ(Row(3, 1, 8), "cc    cc");
  EXPECT_EQ(Row(4, 1, 8), "dddddddd");
  EXPECT_EQ(crt::WhereX(), 1);
  EXPECT_EQ(crt::WhereY(), 1);
}

TEST_F(CrtTest, InsertAndDeleteLinesInsideTheWindow) {
  FillRows();
  crt::Window(2, 2, 4, 5);  // rows b..e, columns 2..4
  crt::GotoXY(3, 2);        // screen row 3
  crt::InsLine();
  EXPECT_EQ(Row(2, 1, 5), "bbbbb");
  EXPECT_EQ(Row(3, 1, 5), "c   c");
  EXPECT_EQ(Row(4, 1, 5), "dcccd");
  EXPECT_EQ(Row(5, 1, 5), "eddde");  // the window's old last row is gone
  EXPECT_EQ(Row(6, 1, 5), "fffff");

  crt::DelLine();
  crt::DelLine();
  EXPECT_EQ(Row(3, 1, 5), "cdddc");
  EXPECT_EQ(Row(4, 1, 5), "d   d");
  EXPECT_EQ(Row(5, 1, 5), "e   e");
  EXPECT_EQ(crt::WhereY(), 2);  // the cursor stays

  // On the window's last row both clear just that row.
  for (void (*op)() : {crt::InsLine, crt::DelLine}) {
    crt::GotoXY(1, 4);
    crt::Write("xy");
    EXPECT_EQ(Row(5, 1, 5), "exy e");
    op();
    EXPECT_EQ(Row(4, 1, 5), "d   d");
    EXPECT_EQ(Row(5, 1, 5), "e   e");
  }
}

TEST_F(CrtTest, InvalidWindowAndGotoXYAreIgnored) {
  crt::Window(10, 5, 20, 10);
  crt::GotoXY(3, 2);
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {12, 1}, {1, 7}}) {
    crt::GotoXY(x, y);
    EXPECT_EQ(crt::WhereX(), 3) << x << "," << y;
    EXPECT_EQ(crt::WhereY(), 2) << x << "," << y;
  }
  crt::GotoXY(11, 6);
  EXPECT_EQ(crt::CursorColumn(), 19);
  EXPECT_EQ(crt::CursorRow(), 9);

  for (auto [l, t, r, b] :
       {std::tuple{0, 1, 80, 25}, {1, 1, 81, 25}, {10, 1, 9, 25}, {1, 26, 80, 26}, {1, 5, 80, 4}}) {
    crt::Window(l, t, r, b);
    EXPECT_EQ(crt::WindowLeft(), 10);
    EXPECT_EQ(crt::WindowBottom(), 10);
  }
  crt::Window(1, 1, 80, 25);
  EXPECT_EQ(crt::WhereX(), 1);
  EXPECT_EQ(crt::WindowRight(), 80);
}

TEST_F(CrtTest, WritingMarksTheScreenForTheNextRender) {
  bios::RenderScreen();
  int renders = platform_.keys().renders;
  crt::Write('x');
  EXPECT_TRUE(bios::ScreenChanged());
  bios::RenderScreen();
  EXPECT_EQ(platform_.keys().renders, renders + 1);
  bios::RenderScreen();  // nothing changed since
  EXPECT_EQ(platform_.keys().renders, renders + 1);
}

}  // namespace

// A text written at once leaves the screen, the cursor and the edge answer exactly as its
// bytes written one by one: across the window's edge, on its last row, with control bytes
// and a bell last, in a full-width window and a narrow one, in an attribute with its blink
// bit set.
TEST_F(CrtTest, TextAtOnceEqualsItsBytesOneByOne) {
  struct Case {
    int left, top, right, bottom;
    std::string text;
  };
  const std::string line = std::string(78, 'x') + "\r\n";
  const std::vector<Case> cases = {
      {1, 1, 80, 25, line + line + std::string(85, 'y') + "\a"},
      {1, 1, 80, 25, std::string(79, 'z') + "w"},
      {1, 1, 80, 25, "ab\bc\rd" + std::string(2000, 'q') + "\n\n"},
      {11, 3, 15, 4, "1234567890123\r\n45\b\b\a"},
      {11, 3, 15, 4, "12345"},
      {1, 1, 80, 25,
       "top\r\n" +
           [&] {
             std::string many;
             for (int i = 0; i < 30; ++i) many += std::to_string(i) + line;
             return many;
           }()},
      {1, 1, 80, 25, "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nlast"},
      {3, 2, 9, 6, "ab\r\ncd\r\nefghijklmnop\r\nq\n\n\bst\a\r\nuvwxyz0123456789"},
      {3, 2, 9, 6, std::string(100, 'n') + "\r\n\r\n"},
      {80, 25, 80, 25, "abc\a"},
      // Whole lines scrolled in together: fewer and more than the window holds, lines that
      // fill the row or wrap, a bell, a lone line feed, an unfinished last line.
      {1, 1, 80, 23,
       [&] {
         std::string many = "\r\n";
         for (int i = 0; i < 40; ++i) many += std::to_string(i) + line;
         return many + "\r\n\r\n" + std::string(79, 'f') + "\r\n" + std::string(80, 'g') +
                "\r\nh\a\r\n\ni\r\nj";
       }()},
      {1, 3, 80, 8, "\r\nab\r\ncd\r\n\r\n"},
      {1, 3, 80, 8, "\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\nend"},
      {1, 1, 80, 1, "\r\n1\r\n2\r\n3"},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 80 * 25 * 2> by_bytes{};
    crt::Wrap wrap_by_bytes = crt::Wrap::kNone;
    int x = 0;
    int y = 0;
    for (int pass = 0; pass < 2; ++pass) {
      FillRows();
      crt::Window(c.left, c.top, c.right, c.bottom);
      crt::GotoXY(2, 1);
      crt::SetTextAttr(0x9E);
      if (pass == 0) {
        for (char b : c.text) {
          const crt::Wrap w = crt::Write(static_cast<std::uint8_t>(b));
          if (b != '\a') wrap_by_bytes = w;
        }
        std::copy_n(bios::VideoMemory(), by_bytes.size(), by_bytes.begin());
        x = crt::WhereX();
        y = crt::WhereY();
      } else {
        EXPECT_EQ(crt::Write(c.text), wrap_by_bytes) << c.text;
        EXPECT_TRUE(std::equal(by_bytes.begin(), by_bytes.end(), bios::VideoMemory())) << c.text;
        EXPECT_EQ(crt::WhereX(), x) << c.text;
        EXPECT_EQ(crt::WhereY(), y) << c.text;
      }
    }
  }
}
