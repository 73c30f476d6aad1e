// The ncurses terminal on a real pseudo-terminal: the test plays the sysop's terminal
// emulator on the master side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "platform/bios/bios.h"
#include "platform/bios/host_terminal.h"

namespace {

class PseudoTerminal {
 public:
  PseudoTerminal(int rows = 25, int columns = 80) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  int slave() const { return slave_; }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }

  // Types bytes and waits until the slave side can read them.
  void Type(const std::string& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
  }

  // Everything the terminal has sent so far: a marker written behind it on the same tty
  // shows where that output ends.
  std::string Drain() const {
    static constexpr std::string_view kMarker = "<<drained>>";
    EXPECT_EQ(write(slave_, kMarker.data(), kMarker.size()), static_cast<ssize_t>(kMarker.size()));
    std::string out;
    while (out.find(kMarker) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) {
        ADD_FAILURE() << "no output from the terminal";
        break;
      }
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t end = out.find(kMarker);
    return end == std::string::npos ? out : out.substr(0, end);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

std::vector<int> KeysOf(platform::HostTerminal& terminal) {
  std::vector<int> keys;
  while (terminal.KeyWaiting()) keys.push_back(terminal.ReadKey());
  return keys;
}

TEST(HostTerminalKeys, SequencesArriveInThePcKeyForm) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  platform::HostTerminal terminal;
  ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "xterm"));
  pty.Drain();
  struct Case {
    const char* typed;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"\033OP", {0, 59}},       // F1
      {"\033[21~", {0, 68}},     // F10
      {"\033[1;3P", {0, 104}},   // Alt-F1
      {"\033[1;3R", {0, 106}},   // Alt-F3
      {"\033[21;3~", {0, 113}},  // Alt-F10
      {"\033[1;2P", {0, 84}},    // Shift-F1
      {"\033[15;5~", {0, 98}},   // Ctrl-F5
      {"\033q", {0, 16}},        // Alt-Q
      {"\033H", {0, 35}},        // Alt-H, shifted
      {"\033m", {0, 50}},        // Alt-M
      {"\0331", {0, 120}},       // Alt-1
      {"\033OA", {0, 72}},       // Up (keypad mode)
      {"\033[A", {0, 72}},       // Up (cursor mode)
      {"\033OB", {0, 80}},       // Down
      {"\033OD", {0, 75}},       // Left
      {"\033OC", {0, 77}},       // Right
      {"\033OH", {0, 71}},       // Home
      {"\033OF", {0, 79}},       // End
      {"\033[5~", {0, 73}},      // PgUp
      {"\033[6~", {0, 81}},      // PgDn
      {"\033[2~", {0, 82}},      // Ins
      {"\033[3~", {0, 83}},      // Del
      {"\033[[A", {0, 59}},      // the Linux console's F1 ..
      {"\033[[E", {0, 63}},      // .. and F5, whatever TERM says
      {"\033", {27}},            // a lone ESC
      {"\033\033", {27, 27}},    // two
      {"\033!", {27, '!'}},      // ESC and a character that makes no Alt key
      {"\r", {13}},              // Enter
      {"\x7f", {8}},             // Backspace
      {"\x08", {8}},             //
      {"aZ\t", {'a', 'Z', 9}},   //
      {"\x03", {3}},             // Ctrl-C is a key in raw mode
      {"\xC3\xA9", {0x82}},      // e acute
      {"\xE2\x94\x80", {0xC4}},  // box drawing horizontal
      {"\xE2\x82\xAC", {}},      // the euro sign has no code page 437 byte
  };
  for (const Case& c : cases) {
    pty.Type(c.typed);
    EXPECT_EQ(KeysOf(terminal), c.keys) << testing::PrintToString(std::string(c.typed));
  }
}

// A screen of blanks in attribute 7.
std::array<std::uint8_t, bios::kVideoBytes> BlankCells() {
  std::array<std::uint8_t, bios::kVideoBytes> cells{};
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 7;
  }
  return cells;
}

void SetCell(std::array<std::uint8_t, bios::kVideoBytes>& cells, int column, int row,
             std::uint8_t ch, std::uint8_t attribute = 7) {
  cells[static_cast<std::size_t>(row * 80 + column) * 2] = ch;
  cells[static_cast<std::size_t>(row * 80 + column) * 2 + 1] = attribute;
}

TEST(HostTerminalRender, Cp437AsUnicodeAndOnlyChangedCells) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  platform::HostTerminal terminal;
  ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "xterm-256color"));
  pty.Drain();

  auto cells = BlankCells();
  SetCell(cells, 0, 0, 0xC4);
  SetCell(cells, 1, 0, 0xFE);
  SetCell(cells, 2, 0, 0x01);
  SetCell(cells, 3, 0, 0xE1);
  SetCell(cells, 5, 3, 'A', 0x1E);  // yellow (bright brown) on blue
  SetCell(cells, 79, 24, 'z');
  terminal.Render(cells.data(), 10, 5);
  std::string first = pty.Drain();
  EXPECT_NE(first.find("\xE2\x94\x80\xE2\x96\xA0\xE2\x98\xBA\xC3\x9F"), std::string::npos);
  EXPECT_NE(first.find("93"), std::string::npos);  // bright yellow foreground
  EXPECT_NE(first.find("44"), std::string::npos);  // blue background
  EXPECT_NE(first.find('z'), std::string::npos);

  // The same screen again sends (next to) nothing; one changed cell little.
  terminal.Render(cells.data(), 10, 5);
  EXPECT_LT(pty.Drain().size(), 8u);
  SetCell(cells, 40, 12, 0xDB);
  terminal.Render(cells.data(), 10, 5);
  std::string second = pty.Drain();
  EXPECT_NE(second.find("\xE2\x96\x88"), std::string::npos);
  EXPECT_LT(second.size(), 40u);
  EXPECT_EQ(second.find("\xE2\x94\x80"), std::string::npos);

  // Handed to a child program and back, the whole screen is drawn again.
  terminal.Suspend();
  EXPECT_FALSE(terminal.KeyWaiting());
  EXPECT_EQ(terminal.InputDescriptor(), -1);
  pty.Drain();
  terminal.Resume();
  std::string again = pty.Drain();
  EXPECT_NE(again.find("\xE2\x94\x80"), std::string::npos);
  EXPECT_NE(again.find("\xE2\x96\x88"), std::string::npos);
  EXPECT_GE(terminal.InputDescriptor(), 0);
}

// A terminal smaller than 80 x 25 says so on its top row and shows the local screen's bottom
// rows below it, the status line among them.
TEST(HostTerminalRender, SmallTerminalShowsANoteAndTheBottomRows) {
  {
    // 80 x 24: the top two rows give way to the note and the first row.
    PseudoTerminal pty(24, 80);
    ASSERT_TRUE(pty.ok());
    platform::HostTerminal terminal;
    ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "xterm"));
    pty.Drain();
    auto cells = BlankCells();
    SetCell(cells, 0, 24, 'S');
    terminal.Render(cells.data(), 0, 0);
    const std::string out = pty.Drain();
    EXPECT_NE(out.find("Vorlap needs 80x25, this terminal is 80x24: rows 1-2 not shown"),
              std::string::npos)
        << out;
    const std::size_t last_row = out.find("\033[24;1H");
    ASSERT_NE(last_row, std::string::npos) << out;
    EXPECT_NE(out.find('S', last_row), std::string::npos) << "row 25 on the last row: " << out;
  }
  {
    // 60 x 20: the note says it all in the width it has.
    PseudoTerminal pty(20, 60);
    ASSERT_TRUE(pty.ok());
    platform::HostTerminal terminal;
    ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "xterm"));
    pty.Drain();
    auto cells = BlankCells();
    terminal.Render(cells.data(), 0, 24);
    const std::string out = pty.Drain();
    EXPECT_NE(out.find("80x25 needed, 60x20 here: rows 1-6, columns 61-80 not shown"),
              std::string::npos)
        << out;
  }
  PseudoTerminal pty(10, 40);
  ASSERT_TRUE(pty.ok());
  platform::HostTerminal terminal;
  ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "xterm"));
  pty.Drain();
  auto cells = BlankCells();
  SetCell(cells, 39, 24, 'Y');  // the status line's last row, the last column that fits
  SetCell(cells, 0, 16, 'W');   // the first row that fits below the note
  SetCell(cells, 40, 24, 'X');
  SetCell(cells, 0, 15, 'X');
  terminal.Render(cells.data(), 0, 16);
  std::string out = pty.Drain();
  EXPECT_NE(out.find("40x10: rows 1-16, cols 41-80 hidden"), std::string::npos) << out;
  EXPECT_NE(out.find('Y'), std::string::npos);
  EXPECT_NE(out.find('W'), std::string::npos);
  EXPECT_EQ(out.find('X'), std::string::npos);
  // Row 17 of the local screen stands on the terminal's second row (ESC [ 2 ; 1 H).
  EXPECT_NE(out.find("\033[2;1H"), std::string::npos) << out;
}

TEST(HostTerminalModes, ShutdownAndSignalRestoreGiveTheTtyBack) {
  for (bool from_signal : {false, true}) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    platform::HostTerminal terminal;
    ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "xterm"));
    termios raw{};
    tcgetattr(pty.slave(), &raw);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);
    pty.Drain();

    if (from_signal) {
      terminal.RestoreFromSignal();
    } else {
      terminal.Shutdown();
      terminal.Shutdown();  // a second end does nothing
    }
    termios after{};
    tcgetattr(pty.slave(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << from_signal;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << from_signal;
    EXPECT_NE(pty.Drain().find("\033[?1049l"), std::string::npos) << from_signal;

    // Absent from now on: nothing is drawn and no key is read.
    EXPECT_FALSE(terminal.Present());
    auto cells = BlankCells();
    SetCell(cells, 0, 0, 'Q');
    terminal.Render(cells.data(), 0, 0);
    terminal.Bell();
    EXPECT_EQ(pty.Drain(), "");
    pty.Type("k\r");  // a whole line, as the tty is back in line mode
    EXPECT_FALSE(terminal.KeyWaiting());
  }
}

TEST(HostTerminalModes, NotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  platform::HostTerminal terminal;
  EXPECT_FALSE(terminal.Open(fds[0], fds[1], "xterm"));
  EXPECT_FALSE(terminal.Present());
  EXPECT_FALSE(terminal.KeyWaiting());
  EXPECT_EQ(terminal.InputDescriptor(), -1);
  close(fds[0]);
  close(fds[1]);
}

// A type that terminfo does not know falls back to one it knows, with a note.
TEST(HostTerminalModes, UnknownTypeFallsBackWithANote) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  platform::HostTerminal terminal;
  ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "no-such-terminal-type"));
  EXPECT_TRUE(terminal.Present());
  const std::string opened = pty.Drain();
  EXPECT_NE(opened.find("vorlap: no terminfo entry for TERM=no-such-terminal-type; using "
                        "xterm-256color."),
            std::string::npos)
      << opened;
  pty.Type("\033q");
  EXPECT_EQ(KeysOf(terminal), (std::vector<int>{0, 16})) << "Alt-Q works";
}

// A type that cannot place the cursor (TERM=dumb) cannot show the screen: it falls back as an
// unknown one does, and says so once. Without a second screen the end's text starts on a line
// of its own below the last row.
TEST(HostTerminalModes, ATypeThatCannotPlaceTheCursorFallsBackLikeAnUnknownOne) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  platform::HostTerminal terminal;
  ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "dumb"));
  const std::string note = "vorlap: TERM=dumb cannot place the cursor; using xterm-256color.";
  std::string out = pty.Drain();
  EXPECT_NE(out.find(note), std::string::npos) << out;
  terminal.Shutdown();
  out += pty.Drain();
  EXPECT_EQ(out.find(note), out.rfind(note)) << "said once: " << out;

  PseudoTerminal vt100;
  ASSERT_TRUE(vt100.ok());
  platform::HostTerminal plain;
  ASSERT_TRUE(plain.Open(vt100.slave(), vt100.slave(), "vt100"));
  auto cells = BlankCells();
  SetCell(cells, 0, 24, 'S');
  plain.Render(cells.data(), 0, 24);
  vt100.Drain();
  plain.Shutdown();
  EXPECT_TRUE(vt100.Drain().ends_with("\r\n")) << "the message after it goes below the status row";
}

// xterm is asked for Alt keys as ESC and a letter while the door has the terminal; ncurses'
// meta mode, which would switch xterm to 8-bit Alt keys, stays off.
TEST(HostTerminalModes, AltKeysAreAskedForAsEscapeAndTheModeIsPutBack) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  platform::HostTerminal terminal;
  ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "xterm-256color"));
  auto cells = BlankCells();
  terminal.Render(cells.data(), 0, 0);
  const std::string opened = pty.Drain();
  EXPECT_NE(opened.find("\033[?1036h"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("\033[?1034h"), std::string::npos) << opened;
  terminal.Suspend();
  EXPECT_NE(pty.Drain().find("\033[?1036l"), std::string::npos);
  terminal.Resume();
  EXPECT_NE(pty.Drain().find("\033[?1036h"), std::string::npos);
  terminal.Shutdown();
  EXPECT_NE(pty.Drain().find("\033[?1036l"), std::string::npos);
}

// The terminal's first screen comes back at the end: the local screen's last picture is
// printed on it, from its first row with text to its last, so it can be read after the door.
TEST(HostTerminalModes, LastScreenIsPrintedOnTheFirstScreenAtTheEnd) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  platform::HostTerminal terminal;
  ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "xterm-256color"));
  auto cells = BlankCells();
  const std::string usage = "Usage: Vorlap <FLAG>";
  for (std::size_t i = 0; i < usage.size(); ++i) SetCell(cells, static_cast<int>(i), 3, usage[i]);
  SetCell(cells, 2, 5, 0xC4);
  terminal.Render(cells.data(), 0, 6);
  pty.Drain();
  terminal.Shutdown();
  const std::string out = pty.Drain();
  const std::size_t back = out.find("\033[?1049l");
  ASSERT_NE(back, std::string::npos) << out;
  // The tty is in line mode again: each line feed goes out as CR LF.
  EXPECT_EQ(out.substr(out.find(usage, back)), usage + "\r\n\r\n  \xE2\x94\x80\r\n");
}

// A child program starts at the top left of an empty screen.
TEST(HostTerminalModes, ChildProgramStartsAtTheTopOfAnEmptyScreen) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  platform::HostTerminal terminal;
  ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "xterm-256color"));
  auto cells = BlankCells();
  terminal.Render(cells.data(), 0, 24);
  pty.Drain();
  terminal.Suspend();
  const std::string out = pty.Drain();
  const std::size_t back = out.find("\033[?1049l");
  ASSERT_NE(back, std::string::npos) << out;
  const std::string after = out.substr(back);
  EXPECT_GE(std::count(after.begin(), after.end(), '\n'), 25) << "the screen scrolls away";
  EXPECT_TRUE(after.ends_with("\033[H")) << testing::PrintToString(after);
  terminal.Resume();
}

// The decoder alone, as another view of the local screen uses it: ncurses' results in, the PC
// key form out.
TEST(PcKeyDecoder, TurnsNcursesResultsIntoPcKeys) {
  struct Event {
    bool key_code;
    std::uint32_t value;
  };
  struct Case {
    std::vector<Event> events;
    std::vector<int> keys;  // after the events and the end of the input
  };
  const Case cases[] = {
      {{{true, KEY_F(1)}}, {0, 59}},
      {{{true, KEY_F(58)}}, {0, 113}},  // Alt-F10 (ncurses' fifth group of twelve)
      {{{false, 27}, {false, 'q'}}, {0, 16}},
      {{{false, 27}, {false, 27}}, {27, 27}},
      {{{false, 27}}, {27}},
      {{{false, 27}, {true, KEY_UP}}, {27, 0, 72}},
      {{{false, 0xE9}}, {0x82}},
      {{{false, 127}, {true, KEY_BACKSPACE}}, {8, 8}},
      {{{true, KEY_ENTER}, {false, 13}}, {13, 13}},
      {{{false, 0x20AC}}, {}},  // no code page 437 byte
  };
  for (const Case& c : cases) {
    platform::PcKeyDecoder decoder;
    std::deque<std::uint8_t> keys;
    for (const Event& e : c.events) decoder.Take(e.key_code, e.value, keys);
    decoder.EndOfInput(keys);
    EXPECT_EQ(std::vector<int>(keys.begin(), keys.end()), c.keys);
  }
}

}  // namespace
