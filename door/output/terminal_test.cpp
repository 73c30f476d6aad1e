/*
 * Runs the screen operations and compares both ends of each: the bytes sent to the caller, and the
 * local cells, cursor and attributes. Several tests walk a table of cases through one operation;
 * SetCaller picks the ANSI, AVATAR or plain form, and the shared globals are set again for each
 * case because the operations change them. TakeSent returns the bytes sent so far and empties the
 * record, so it also drops what the set-up sent, while Sent leaves the record in place. The last
 * tests read video memory directly, once DetectMultitasker has settled which screen is written to.
 */
#include "door/output/terminal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/output/both_screens.h"
#include "door/output/output_test_fixture.h"
#include "door/records/bbs_config.h"
#include "platform/bios/bios.h"
#include "util/multitasker.h"

namespace {

using namespace std::string_literals;

class TerminalTest : public OutputFixture {};

TEST_F(TerminalTest, SendColourSendsOnlyWhatChanged) {
  struct Case {
    CallerKind kind;
    std::uint8_t remote, local;
    std::string sent;
  };
  // ANSI numbers the colours in another order than the PC attribute: 0x07 to 0x0E turns on
  // intensity (1) and sends PC colour 6 as 33. A bit can only be switched off by a reset, which
  // gives 0x07, so 0x0E to 0x07 needs nothing after it. AVATAR carries blink apart from the
  // attribute: 0x9E goes out as 0x1E followed by Ctrl-V Ctrl-B.
  const Case cases[] = {
      {CallerKind::kAnsi, 0x07, 0x0E, "\x1B[1;33m"},
      {CallerKind::kAnsi, 0x0E, 0x07, "\x1B[0m"},
      {CallerKind::kAnsi, 0x01, 0x1F, "\x1B[1;37;44m"},
      {CallerKind::kAnsi, 0x07, 0x87, "\x1B[5m"},
      {CallerKind::kAnsi, 0x9E, 0x1E, "\x1B[0;1;33;44m"},  // blink off needs the reset
      {CallerKind::kAnsi, 0x17, 0x12, "\x1B[32m"},
      {CallerKind::kAnsi, 0x1F, 0x0F, "\x1B[40m"},
      {CallerKind::kAnsi, 0x0E, 0x0E, ""},
      {CallerKind::kAvatar, 0x07, 0x87, "\x16\x02"},  // only blink differs
      {CallerKind::kAvatar, 0x87, 0x07, "\x16\x01\x07"},
      {CallerKind::kAvatar, 0x07, 0x9E, "\x16\x01\x1E\x16\x02"},
      {CallerKind::kAvatar, 0x1E, 0x1E, ""},
      {CallerKind::kPlain, 0x07, 0x0E, ""},
  };
  for (const Case& c : cases) {
    SetCaller(c.kind);
    RemoteAttr = c.remote;
    LocalAttr = c.local;
    // Set beforehand so that the last check can see whether SendColour cleared it.
    AvatarInsertMode = true;
    SendColour();
    EXPECT_EQ(Visible(TakeSent()), Visible(c.sent))
        << KindName(c.kind) << " " << int{c.remote} << " -> " << int{c.local};
    // A plain-text caller's screen keeps what it had.
    EXPECT_EQ(RemoteAttr, c.kind == CallerKind::kPlain ? c.remote : c.local);
    // Insert mode ends only when an AVATAR code was really sent; with equal attributes nothing
    // goes out and it stays on.
    EXPECT_EQ(AvatarInsertMode, c.kind != CallerKind::kAvatar || c.remote == c.local);
  }
}

TEST_F(TerminalTest, ColourSettersChangeLocalAttrAndSendToColourCallersOnly) {
  LocalAttr = RemoteAttr = 0x17;
  DoorTextColor(14);
  EXPECT_EQ(LocalAttr, 0x1E);
  // 20 is 16 + 4, so 0x1E becomes 0x80 + 0x10 + 4 = 0x94: the background stays and the old
  // intensity bit goes.
  DoorTextColor(20);  // 16 and more: blink, low four bits 4
  EXPECT_EQ(LocalAttr, 0x94);
  DoorTextBackground(10);  // 10 mod 8
  EXPECT_EQ(LocalAttr, 0xA4);
  DoorHighVideo();
  EXPECT_EQ(LocalAttr, 0xAC);
  DoorLowVideo();
  EXPECT_EQ(LocalAttr, 0xA4);
  EXPECT_EQ(RemoteAttr, 0xA4);
  EXPECT_FALSE(TakeSent().empty());
  SetCaller(CallerKind::kPlain);
  DoorHighVideo();
  EXPECT_EQ(TakeSent(), "");
  SetCaller(CallerKind::kAnsi);
  DoorOpen = false;
  DoorLowVideo();
  EXPECT_EQ(TakeSent(), "");
  EXPECT_EQ(LocalAttr, 0xA4);
}

TEST_F(TerminalTest, GotoSendsTheShortestMoveForEachTerminal) {
  struct Case {
    CallerKind kind;
    // The end position is kept apart from the target because a move may be cut to the text area,
    // and a plain-text caller cannot go up.
    int from_x, from_y;
    std::uint8_t x, y;
    std::string sent;
    int end_x, end_y;
  };
  // A coordinate of 1 is left out of the ANSI position, as in ESC[;5H for row 1. AVATAR sends the
  // row before the column: 5, then 12 (0x0C). The plain move to (12,7) takes two line ends, which
  // also return to column 1, then 11 spaces.
  const Case cases[] = {
      {CallerKind::kAnsi, 10, 5, 10, 6, "\x1B[1B", 10, 6},
      {CallerKind::kAnsi, 10, 5, 1, 6, "\x1B[6H", 1, 6},
      {CallerKind::kAnsi, 10, 5, 1, 1, "\x1B[H", 1, 1},
      {CallerKind::kAnsi, 1, 5, 1, 6, "\x1B[6H", 1, 6},  // ties with [1B: the earlier wins
      {CallerKind::kAnsi, 10, 5, 5, 1, "\x1B[;5H", 5, 1},
      {CallerKind::kAnsi, 10, 5, 20, 12, "\x1B[12;20H", 20, 12},
      {CallerKind::kAnsi, 10, 5, 10, 2, "\x1B[3A", 10, 2},
      {CallerKind::kAnsi, 10, 5, 3, 5, "\x1B[7D", 3, 5},
      {CallerKind::kAnsi, 10, 5, 90, 5, "\x1B[70C", 80, 5},  // column 90 becomes 80
      {CallerKind::kAnsi, 10, 25, 10, 30, "", 10, 25},       // row 30 becomes 25: in place
      {CallerKind::kAnsi, 10, 5, 10, 5, "", 10, 5},
      {CallerKind::kAvatar, 10, 5, 11, 5, "\x16\x06", 11, 5},
      {CallerKind::kAvatar, 10, 5, 12, 5, "\x16\x08\x05\x0C", 12, 5},
      {CallerKind::kAvatar, 10, 5, 9, 5, "\x16\x05", 9, 5},
      {CallerKind::kAvatar, 10, 5, 10, 4, "\x16\x03", 10, 4},
      {CallerKind::kAvatar, 10, 5, 10, 6, "\x16\x04", 10, 6},
      {CallerKind::kAvatar, 10, 5, 1, 1, "\x16\x08\x01\x01", 1, 1},
      {CallerKind::kPlain, 10, 5, 12, 7, "\r\n\r\n" + std::string(11, ' '), 12, 7},
      {CallerKind::kPlain, 10, 5, 5, 3, "\b\b\b\b\b", 5, 5},  // never up
      {CallerKind::kPlain, 10, 5, 14, 5, "    ", 14, 5},
  };
  for (const Case& c : cases) {
    SetCaller(c.kind);
    crt::GotoXY(c.from_x, c.from_y);
    TakeSent();
    AvatarInsertMode = true;
    DoorGotoXY(c.x, c.y);
    EXPECT_EQ(Visible(TakeSent()), Visible(c.sent))
        << KindName(c.kind) << " (" << c.from_x << "," << c.from_y << ") to (" << int{c.x} << ","
        << int{c.y} << ")";
    EXPECT_EQ(CursorX(), c.end_x);
    EXPECT_EQ(CursorY(), c.end_y);
    if (c.kind == CallerKind::kAvatar && !c.sent.empty()) {
      EXPECT_FALSE(AvatarInsertMode);
    }
  }
}

TEST_F(TerminalTest, GotoStaysAboveTheStatusLine) {
  ShowStatusLine();
  crt::GotoXY(10, 5);
  // Row 24 is cut to 23, so the move is 23 - 5 = 18 rows down.
  DoorGotoXY(10, 24);
  EXPECT_EQ(Visible(TakeSent()), Visible("\x1B[18B"));
  EXPECT_EQ(CursorY(), 23);
}

TEST_F(TerminalTest, PlainMovesEndWhenTheCursorCannotMove) {
  SetCaller(CallerKind::kPlain);
  crt::GotoXY(10, 5);
  // The length is given because the text begins with a zero byte, where a plain C string would
  // end.
  StopKeys = ShortText(std::string_view("\0S", 2));  // output stopped: writes show nothing
  DoorGotoXY(1, 20);
  DoorClrEol();
  EXPECT_EQ(CursorX(), 10);
  StopKeys.clear();
  DoorGotoXY(0, 5);  // column 0 cannot be reached: backspaces until the left edge
  EXPECT_EQ(CursorX(), 1);
  // Nine backspaces go from column 10 to 1; the tenth leaves the cursor where it was, which ends
  // the loop. The exact match also shows that the two stopped calls sent nothing.
  EXPECT_EQ(TakeSent(), std::string(9, '\b') + "\b");
}

TEST_F(TerminalTest, ClearScreenForEachTerminal) {
  const std::pair<CallerKind, std::string> cases[] = {
      {CallerKind::kAnsi, ":\b \b\x1B[0;36m\x1B[2J\x1B[H"},
      {CallerKind::kAvatar, ":\b \b\x16\x01\x03\x0C"},
      {CallerKind::kPlain, ":\b \b\x0C"},  // a form feed alone: no attribute code
  };
  for (const auto& [kind, sent] : cases) {
    SetCaller(kind);
    crt::GotoXY(5, 5);
    Write("text");
    TakeSent();
    DoorClrScr();
    EXPECT_EQ(Visible(TakeSent()), Visible(sent)) << KindName(kind);
    EXPECT_EQ(RowText(5), "");
    // The far corner shows that the whole text area took attribute 3, not just the rows that held
    // text.
    EXPECT_EQ(AttrAt(80, 25), 3);
    EXPECT_EQ(LocalAttr, 3);
    EXPECT_EQ(RemoteAttr, 3);
    EXPECT_EQ(CursorX(), 1);
    EXPECT_EQ(CursorY(), 1);
  }
}

TEST_F(TerminalTest, NodeMessageFileIsShownOnceWaitingAtCtrlA) {
  ConfigRecord.SetByte(config::kMultiLine, 1);
  ConfigRecord.SetText(config::kNodeFilesPath, "C:\\NODES");
  NodeNumber = 3;
  WriteFile("NODES/NODE3.RA", "Sysop: \x01hello\r\nbye\r\n");
  // The keys are queued before the call because the message waits at Ctrl-A until Enter arrives.
  platform_.caller().Send("x\r");
  DoorClrScr();
  // The clearing sequence is expected twice: before the message and again after it. Each time a
  // colon is written and rubbed out first.
  const std::string clear = ":\b \b\x1B[0;36m\x1B[2J\x1B[H";
  EXPECT_EQ(Visible(Sent()), Visible(clear + "Sysop: hello\r\nbye\r\n" + clear));
  EXPECT_FALSE(FileThere("NODES/NODE3.RA"));
  EXPECT_TRUE(RemoteKeyQueue.empty());  // the x was swallowed while waiting for Enter
}

TEST_F(TerminalTest, NodeMessageFileClearingTheScreenItselfIsShownOnce) {
  // The clear-screen code inside the message clears the screen; it does not show the
  // message again (which would nest without end).
  ConfigRecord.SetByte(config::kMultiLine, 1);
  BbsSystemDir = "C:\\";
  WriteFile("NODE1.RA", "first`S:second\r\n");
  DoorClrScr();
  // Equal first and last positions rule out a second showing, but they are also equal when the
  // text is absent.
  EXPECT_EQ(Sent().find("first"), Sent().rfind("first"));
  EXPECT_NE(Sent().find("second"), std::string::npos);
  EXPECT_FALSE(FileThere("NODE1.RA"));
}

TEST_F(TerminalTest, NodeMessageFileThatCannotBeDeletedIsShownOnlyOnce) {
  ConfigRecord.SetByte(config::kMultiLine, 1);
  BbsSystemDir = "C:\\";
  WriteFile("NODE1.RA", "note\r\n");
  // The file is made read-only so that its deletion fails; the message must still not come back at
  // the clear that follows it.
  std::filesystem::permissions(HostFile("NODE1.RA"), std::filesystem::perms::owner_read);
  DoorClrScr();
  EXPECT_EQ(Sent().find("note"), Sent().rfind("note"));
  EXPECT_NE(Sent().find("note"), std::string::npos);
  // A single-line system has no node messages.
  ConfigRecord.SetByte(config::kMultiLine, 0);
  // Empties the record, or the note shown earlier would be found by the check below.
  TakeSent();
  DoorClrScr();
  EXPECT_EQ(Sent().find("note"), std::string::npos);
}

TEST_F(TerminalTest, ClearToEndOfLineForEachTerminal) {
  const std::pair<CallerKind, std::string> cases[] = {
      {CallerKind::kAnsi, "\x1B[K"},
      {CallerKind::kAvatar, "\x16\x07"},
      {CallerKind::kPlain, "     "},  // spaces up to column 80
  };
  for (const auto& [kind, sent] : cases) {
    SetCaller(kind);
    crt::GotoXY(1, 2);
    // One short of the full row: an 80th character would carry the cursor on to the next row.
    Write(std::string(79, 'x'));
    crt::GotoXY(75, 2);
    TakeSent();
    DoorClrEol();
    EXPECT_EQ(Visible(TakeSent()), Visible(sent)) << KindName(kind);
    EXPECT_EQ(RowText(2), std::string(74, 'x'));
    // The plain form clears by writing, so five spaces from column 75 leave the cursor at 80; one
    // more would wrap it.
    EXPECT_EQ(CursorX(), kind == CallerKind::kPlain ? 80 : 75);
  }
}

// The AVATAR form costs three bytes whatever the count, so two characters are cheaper sent as they
// are.
TEST_F(TerminalTest, RepeatCharIsThreeBytesForAvatarFromThreeOn) {
  const struct {
    CallerKind kind;
    std::uint8_t count;
    std::string sent;
  } cases[] = {
      {CallerKind::kAvatar, 5, "\x19=\x05"},
      {CallerKind::kAvatar, 2, "=="},
      {CallerKind::kAnsi, 5, "====="},
      {CallerKind::kPlain, 0, ""},
  };
  for (const auto& c : cases) {
    SetCaller(c.kind);
    crt::GotoXY(1, 1);
    // Removes the previous case's characters; otherwise the row would still show five when the
    // count is 2.
    crt::ClrEol();
    DoorRepeatChar('=', c.count);
    EXPECT_EQ(Visible(TakeSent()), Visible(c.sent));
    EXPECT_EQ(RowText(1), std::string(c.count, '='));
  }
}

TEST_F(TerminalTest, BeforeTheRunOpensOperationsActLocally) {
  DoorOpen = false;
  crt::GotoXY(1, 1);
  Write("abc");
  DoorGotoXY(30, 10);
  EXPECT_EQ(CursorX(), 30);
  DoorClrEol();
  DoorClrScr();
  EXPECT_EQ(RowText(1), "");
  EXPECT_EQ(LocalAttr, 7);  // no clear-screen colour locally
  // Write still sends its text while DoorOpen is clear; the move and both clears add nothing to
  // it.
  EXPECT_EQ(TakeSent(), "abc");
}

class WriteScreenTextTest : public DoorFixture {
 protected:
  // The text of the cells from column, row on.
  static std::string Cells(const std::uint8_t* screen, int column, int row, int count) {
    std::string text;
    // A row is 80 cells of two bytes, character then attribute: column 70 of row 23 is at 23 * 160
    // + 140 = 3820, its attribute at 3821.
    for (int i = 0; i < count; ++i) text += static_cast<char>(screen[row * 160 + (column + i) * 2]);
    return text;
  }
};

TEST_F(WriteScreenTextTest, WritesCellsWithTheLocalAttributeCutAtColumn79) {
  DetectMultitasker();
  const std::uint8_t* screen = bios::VideoMemory();
  LocalAttr = 0x1E;
  // Columns 70 to 79 hold ten characters, so the text is cut after J.
  WriteScreenText(70, 23, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(Cells(screen, 68, 23, 12), "  ABCDEFGHIJ");
  EXPECT_EQ(screen[23 * 160 + 70 * 2 + 1], 0x1E);
  EXPECT_EQ(screen[23 * 160 + 79 * 2 + 1], 0x1E);
  EXPECT_EQ(screen[23 * 160 + 69 * 2 + 1], 7);
  EXPECT_EQ(Cells(screen, 0, 24, 1), " ");  // nothing ran into the next row

  WriteScreenText(0, 24, ShortText(std::string(100, 'x')));
  EXPECT_EQ(Cells(screen, 0, 24, 80), std::string(80, 'x'));
  WriteScreenText(80, 24, "y");  // past the last column: nothing to write
  EXPECT_EQ(Cells(screen, 0, 24, 80), std::string(80, 'x'));
}

TEST_F(WriteScreenTextTest, WritesIntoTheDesqviewWindowWhenPresent) {
  // Must be set before DetectMultitasker, which looks for DESQview and so decides where the text
  // goes.
  platform_.dv().present = true;
  DetectMultitasker();
  WriteScreenText(0, 24, "Hi");
  EXPECT_EQ(Cells(platform_.dv().window.data(), 0, 24, 2), "Hi");
  EXPECT_EQ(Cells(bios::VideoMemory(), 0, 24, 2), "  ");
}

TEST_F(WriteScreenTextTest, ARowBelowTheScreenIsRuntimeError255) {
  DetectMultitasker();
  // Rows count from 0, so 24 is the last valid one and 25 the first that ends the program.
  EXPECT_EQ(RunUntilEnd([] { WriteScreenText(0, 25, "x"); }), 255);
}

}  // namespace
