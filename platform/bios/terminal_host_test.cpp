// The ncurses terminal on a real pseudo-terminal: the test plays the sysop's terminal
// emulator on the master side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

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

TEST(HostTerminalRender, SmallTerminalShowsWhatFits) {
  PseudoTerminal pty(10, 40);
  ASSERT_TRUE(pty.ok());
  platform::HostTerminal terminal;
  ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "xterm"));
  pty.Drain();
  auto cells = BlankCells();
  SetCell(cells, 39, 9, 'Y');
  SetCell(cells, 40, 9, 'X');
  SetCell(cells, 0, 10, 'X');
  terminal.Render(cells.data(), 79, 24);
  std::string out = pty.Drain();
  EXPECT_NE(out.find('Y'), std::string::npos);
  EXPECT_EQ(out.find('X'), std::string::npos);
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

  // A tty of a type terminfo does not know: absent too, and the program goes on.
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  platform::HostTerminal unknown;
  EXPECT_FALSE(unknown.Open(pty.slave(), pty.slave(), "no-such-terminal-type"));
  EXPECT_FALSE(unknown.Present());
}

}  // namespace
