// The ncurses terminal of the Linux host (see host_terminal.h).
#define NCURSES_WIDECHAR 1
#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/bios/bios.h"
#include "platform/bios/host_terminal.h"
#include "util/cp437.h"

// term.h defines names that clash with ordinary words; none of them is used below.
#undef lines
#undef columns

namespace platform {
namespace {

// PC colour number (blue = 1, green = 2, red = 4) to the curses colour number.
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                              COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};

// Alt-letter scan codes, 'A'..'Z'.
constexpr std::array<std::uint8_t, 26> kAltLetter = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
};

// The scan code of an ESC-prefixed character (an Alt key), 0 if it is none.
std::uint8_t AltScanCode(wint_t ch) {
  if (ch >= 'a' && ch <= 'z') return kAltLetter[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return kAltLetter[ch - 'A'];
  if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(120 + (ch - '1'));
  if (ch == '0') return 129;
  if (ch == '-') return 130;
  if (ch == '=') return 131;
  return 0;
}

// The scan code of a key ncurses decoded, 0 if the PC keyboard has no such key.
std::uint8_t KeyScanCode(wint_t key) {
  if (key >= static_cast<wint_t>(KEY_F(1)) && key <= static_cast<wint_t>(KEY_F(60))) {
    int n = static_cast<int>(key) - KEY_F0;  // 1..60: 12 keys in each modifier group
    int group = (n - 1) / 12;                // plain, Shift, Ctrl, Ctrl-Shift, Alt
    int f = (n - 1) % 12 + 1;                // F1..F12
    static constexpr std::array<int, 5> kF1Scan = {59, 84, 94, 0, 104};
    static constexpr std::array<int, 5> kF11Scan = {133, 135, 137, 0, 139};
    if (kF1Scan[group] == 0) return 0;
    if (f <= 10) return static_cast<std::uint8_t>(kF1Scan[group] + f - 1);
    return static_cast<std::uint8_t>(kF11Scan[group] + f - 11);
  }
  switch (key) {
    case KEY_UP:
      return 72;
    case KEY_DOWN:
      return 80;
    case KEY_LEFT:
      return 75;
    case KEY_RIGHT:
      return 77;
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
      return 71;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
      return 79;
    case KEY_PPAGE:
    case KEY_A3:
      return 73;
    case KEY_NPAGE:
    case KEY_C3:
      return 81;
    case KEY_B2:
      return 76;
    case KEY_IC:
      return 82;
    case KEY_DC:
      return 83;
    case KEY_BTAB:
      return 15;
    default:
      return 0;
  }
}

// Sequences that common terminals send for keys their terminfo entry may not list
// (xterm-style modifiers on the function keys, cursor keys outside keypad mode).
struct ExtraKey {
  const char* sequence;
  int code;
};

void DefineExtraKeys() {
  static const ExtraKey kFixed[] = {
      {"\033[A", KEY_UP},      {"\033[B", KEY_DOWN},    {"\033[C", KEY_RIGHT},
      {"\033[D", KEY_LEFT},    {"\033OA", KEY_UP},      {"\033OB", KEY_DOWN},
      {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},    {"\033[H", KEY_HOME},
      {"\033[F", KEY_END},     {"\033OH", KEY_HOME},    {"\033OF", KEY_END},
      {"\033[1~", KEY_HOME},   {"\033[4~", KEY_END},    {"\033[2~", KEY_IC},
      {"\033[3~", KEY_DC},     {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
      {"\033OP", KEY_F(1)},    {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},
      {"\033OS", KEY_F(4)},    {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},
      {"\033[13~", KEY_F(3)},  {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)},
      {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
      {"\033[20~", KEY_F(9)},  {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)},
      {"\033[24~", KEY_F(12)}, {"\033[Z", KEY_BTAB},
  };
  for (const ExtraKey& k : kFixed) {
    if (key_defined(k.sequence) == 0) define_key(k.sequence, k.code);
  }
  // F1..F12 with Shift (2), Alt (3) and Ctrl (5), xterm style.
  static const char* const kFinal[12] = {"1;%dP",  "1;%dQ",  "1;%dR",  "1;%dS",
                                         "15;%d~", "17;%d~", "18;%d~", "19;%d~",
                                         "20;%d~", "21;%d~", "23;%d~", "24;%d~"};
  static const std::pair<int, int> kModifiers[] = {{2, 12}, {5, 24}, {3, 48}};
  for (auto [modifier, offset] : kModifiers) {
    for (int f = 0; f < 12; ++f) {
      char body[16];
      std::snprintf(body, sizeof body, kFinal[f], modifier);
      char sequence[24];
      std::snprintf(sequence, sizeof sequence, "\033[%s", body);
      if (key_defined(sequence) == 0) define_key(sequence, KEY_F(offset + f + 1));
    }
  }
}

// Sets the character type locale from the environment once. A process started without any
// locale setting (the plain "C" locale) is given C.UTF-8, since the terminals a sysop uses
// today expect UTF-8; an explicit other setting is respected. True when it is UTF-8.
bool SetUpLocale() {
  static const bool utf8 = [] {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0 && std::setlocale(LC_CTYPE, "C.UTF-8")) {
      codeset = nl_langinfo(CODESET);
    }
    return std::strcmp(codeset, "UTF-8") == 0;
  }();
  return utf8;
}

// Appends a terminfo string capability to a fixed buffer (for the signal-safe reset).
void AppendCapability(char* buffer, std::size_t size, std::size_t* length, const char* name) {
  char* cap = tigetstr(name);
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
  std::size_t n = std::strlen(cap);
  if (*length + n >= size) return;
  std::memcpy(buffer + *length, cap, n);
  *length += n;
}

}  // namespace

struct HostTerminal::Impl {
  SCREEN* screen = nullptr;
  FILE* in = nullptr;
  FILE* out = nullptr;
  int in_fd = -1;
  int out_fd = -1;
  // Present: ncurses is running and the tty is usable. Cleared by Shutdown, Gone and the
  // signal-safe restore (hence volatile sig_atomic_t).
  volatile std::sig_atomic_t present = 0;
  bool suspended = false;

  termios original{};
  bool have_original = false;
  std::array<char, 256> reset_sequence{};
  std::size_t reset_length = 0;

  bool colours = false;
  bool bright_colours = false;  // 16 foregrounds as colours, not bold
  std::array<wchar_t, 256> glyph{};

  std::deque<std::uint8_t> keys;
  std::array<std::uint8_t, bios::kVideoBytes> shadow{};
  bool shadow_valid = false;

  void Select() const { set_term(screen); }

  void SetUpColours() {
    if (!has_colors() || start_color() == ERR) return;
    bright_colours = COLORS >= 16 && COLOR_PAIRS >= 128;
    if (!bright_colours && COLOR_PAIRS < 64) return;
    colours = true;
    // Pair 0 is the terminal's default; make it light grey on black, the PC's attribute 7,
    // and number the other pairs so that attribute 7 lands on pair 0.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    int foregrounds = bright_colours ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < foregrounds; ++fg) {
        int pair = PairOf(fg, bg);
        if (pair == 0) continue;
        short curses_fg = static_cast<short>(kPcToCurses[fg & 7] + (fg & 8));
        init_pair(static_cast<short>(pair), curses_fg, kPcToCurses[bg]);
      }
    }
  }

  int PairOf(int fg, int bg) const {
    return bright_colours ? ((bg << 4) | fg) ^ 7 : ((bg << 3) | fg) ^ 7;
  }

  void SetUpGlyphs(bool utf8) {
    for (int b = 0; b < 256; ++b) {
      char32_t u = Cp437ToUnicode(static_cast<std::uint8_t>(b));
      wchar_t w = static_cast<wchar_t>(u);
      if (!utf8 && u >= 0x80) {
        // Not every glyph exists in a non-Unicode locale: keep those it can show.
        char buffer[MB_LEN_MAX];
        std::mbstate_t state{};
        if (std::wcrtomb(buffer, w, &state) == static_cast<std::size_t>(-1)) w = L'?';
      }
      glyph[b] = w;
    }
  }

  void DrawCell(int row, int column, std::uint8_t ch, std::uint8_t attribute) {
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 7;
    attr_t attrs = (attribute & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    if (colours) {
      if (!bright_colours) {
        if (fg & 8) attrs |= A_BOLD;
        fg &= 7;
      }
      pair = static_cast<short>(PairOf(fg, bg));
    } else {
      if (fg & 8) attrs |= A_BOLD;
      if (bg != 0) attrs |= A_REVERSE;
    }
    wchar_t text[2] = {glyph[ch], L'\0'};
    cchar_t cell;
    setcchar(&cell, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, column, &cell);
  }

  // Draws every cell of the shadow copy (after a resize or a hand-back).
  void DrawAll() {
    for (int r = 0; r < bios::kScreenRows && r < LINES; ++r) {
      for (int c = 0; c < bios::kScreenColumns && c < COLS; ++c) {
        std::size_t at = static_cast<std::size_t>(r * bios::kScreenColumns + c) * 2;
        DrawCell(r, c, shadow[at], shadow[at + 1]);
      }
    }
  }

  void PlaceCursor(int column, int row) {
    if (column >= 0 && row >= 0 && column < COLS && row < LINES) {
      wmove(stdscr, row, column);
      curs_set(1);
    } else {
      curs_set(0);
    }
  }

  // Decodes one key from ncurses into the key queue; false when no input is waiting.
  bool DecodeOne() {
    wint_t ch = 0;
    int kind = wget_wch(stdscr, &ch);
    while (kind != ERR) {
      if (kind == KEY_CODE_YES) {
        if (ch == KEY_RESIZE) {
          if (shadow_valid) {
            DrawAll();
            wrefresh(stdscr);
          }
          return true;
        }
        if (ch == KEY_BACKSPACE) {
          keys.push_back(8);
        } else if (ch == KEY_ENTER) {
          keys.push_back(13);
        } else if (std::uint8_t scan = KeyScanCode(ch); scan != 0) {
          keys.push_back(0);
          keys.push_back(scan);
        }
        return true;
      }
      if (ch != 27) {
        int byte = ch == 127 ? 8 : UnicodeToCp437(static_cast<char32_t>(ch));
        if (byte >= 0) keys.push_back(static_cast<std::uint8_t>(byte));
        return true;
      }
      // ESC: an Alt key when a character follows at once (ncurses has already waited the
      // escape delay for it), else a lone ESC.
      wint_t next = 0;
      int next_kind = wget_wch(stdscr, &next);
      if (next_kind == OK) {
        if (std::uint8_t scan = AltScanCode(next); scan != 0) {
          keys.push_back(0);
          keys.push_back(scan);
          return true;
        }
      }
      keys.push_back(27);
      if (next_kind == ERR) return true;
      // Something else followed the ESC: decode it as a key of its own.
      kind = next_kind;
      ch = next;
    }
    return false;
  }
};

HostTerminal::HostTerminal() : impl_(std::make_unique<Impl>()) {}

HostTerminal::~HostTerminal() {
  Impl& t = *impl_;
  if (t.screen != nullptr) {
    t.Select();
    if (t.present && !t.suspended) endwin();
    delscreen(t.screen);
  }
  if (t.in != nullptr) std::fclose(t.in);
  if (t.out != nullptr) std::fclose(t.out);
}

bool HostTerminal::Open(int input_fd, int output_fd, const char* term_type) {
  Impl& t = *impl_;
  if (t.screen != nullptr) return t.present;
  if (!isatty(input_fd) || !isatty(output_fd)) return false;
  bool utf8 = SetUpLocale();
  if (tcgetattr(output_fd, &t.original) == 0) t.have_original = true;

  int in_fd = fcntl(input_fd, F_DUPFD_CLOEXEC, 3);
  int out_fd = fcntl(output_fd, F_DUPFD_CLOEXEC, 3);
  if (in_fd >= 0) t.in = fdopen(in_fd, "r");
  if (out_fd >= 0) t.out = fdopen(out_fd, "w");
  if (t.in == nullptr || t.out == nullptr) {
    if (t.in != nullptr)
      std::fclose(t.in);
    else if (in_fd >= 0)
      close(in_fd);
    if (t.out != nullptr)
      std::fclose(t.out);
    else if (out_fd >= 0)
      close(out_fd);
    t.in = t.out = nullptr;
    return false;
  }
  t.screen = newterm(term_type, t.out, t.in);
  if (t.screen == nullptr) {
    std::fclose(t.in);
    std::fclose(t.out);
    t.in = t.out = nullptr;
    return false;
  }
  t.in_fd = in_fd;
  t.out_fd = out_fd;
  t.Select();
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);
  set_escdelay(25);
  DefineExtraKeys();
  t.SetUpColours();
  t.SetUpGlyphs(utf8);

  // What endwin would send, prepared now so that a fatal signal can send it safely.
  t.reset_length = 0;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    AppendCapability(t.reset_sequence.data(), t.reset_sequence.size(), &t.reset_length, cap);
  }
  t.shadow_valid = false;
  t.present = 1;
  return true;
}

bool HostTerminal::OpenDefault() {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    return Open(STDIN_FILENO, STDOUT_FILENO);
  }
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool opened = Open(fd, fd);
  close(fd);  // ncurses keeps its own duplicates
  return opened;
}

void HostTerminal::TakeInput() {
  Impl& t = *impl_;
  if (!t.present || t.suspended) return;
  t.Select();
  while (t.DecodeOne()) {
  }
}

void HostTerminal::Gone() {
  impl_->present = 0;
  impl_->keys.clear();
}

void HostTerminal::RestoreFromSignal() {
  Impl& t = *impl_;
  if (!t.present || t.suspended) return;
  t.present = 0;
  if (t.reset_length > 0) {
    ssize_t written = write(t.out_fd, t.reset_sequence.data(), t.reset_length);
    (void)written;
  }
  if (t.have_original) tcsetattr(t.out_fd, TCSANOW, &t.original);
}

bool HostTerminal::Present() const {
  return impl_->present != 0;
}

bool HostTerminal::KeyWaiting() {
  Impl& t = *impl_;
  if (!t.keys.empty()) return true;
  if (!t.present || t.suspended) return false;
  t.Select();
  while (t.keys.empty() && t.DecodeOne()) {
  }
  return !t.keys.empty();
}

std::uint8_t HostTerminal::ReadKey() {
  Impl& t = *impl_;
  if (t.keys.empty() && !KeyWaiting()) return 0;
  std::uint8_t key = t.keys.front();
  t.keys.pop_front();
  return key;
}

void HostTerminal::Render(const std::uint8_t* cells, int cursor_column, int cursor_row) {
  Impl& t = *impl_;
  if (!t.present || t.suspended) return;
  t.Select();
  for (int r = 0; r < bios::kScreenRows; ++r) {
    for (int c = 0; c < bios::kScreenColumns; ++c) {
      std::size_t at = static_cast<std::size_t>(r * bios::kScreenColumns + c) * 2;
      if (t.shadow_valid && cells[at] == t.shadow[at] && cells[at + 1] == t.shadow[at + 1]) {
        continue;
      }
      t.shadow[at] = cells[at];
      t.shadow[at + 1] = cells[at + 1];
      if (r < LINES && c < COLS) t.DrawCell(r, c, cells[at], cells[at + 1]);
    }
  }
  t.shadow_valid = true;
  t.PlaceCursor(cursor_column, cursor_row);
  wrefresh(stdscr);
}

void HostTerminal::Bell() {
  Impl& t = *impl_;
  if (!t.present || t.suspended) return;
  t.Select();
  beep();
}

void HostTerminal::Suspend() {
  Impl& t = *impl_;
  if (!t.present || t.suspended) return;
  t.Select();
  def_prog_mode();
  endwin();
  t.suspended = true;
}

void HostTerminal::Resume() {
  Impl& t = *impl_;
  if (!t.suspended) return;
  t.suspended = false;
  if (!t.present) return;
  t.Select();
  reset_prog_mode();
  // The child program may have drawn anything: repaint the whole screen.
  clearok(curscr, TRUE);
  if (t.shadow_valid) t.DrawAll();
  wrefresh(stdscr);
}

void HostTerminal::Shutdown() {
  Impl& t = *impl_;
  if (!t.present) return;
  t.present = 0;
  if (t.suspended) return;  // already handed back by Suspend
  t.Select();
  endwin();
  std::fflush(t.out);
}

int HostTerminal::InputDescriptor() const {
  return impl_->present && !impl_->suspended ? impl_->in_fd : -1;
}

}  // namespace platform
