// The ncurses terminal of the Linux host (see host_terminal.h).
#define NCURSES_WIDECHAR 1
#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <span>
#include <string>

#include "base/cp437.h"
#include "platform/bios/bios.h"
#include "platform/bios/host_terminal.h"
#include "platform/bios/pc_keys.h"

// term.h defines names that clash with ordinary words; none of them is used below.
#undef lines
#undef columns

namespace platform {
namespace {

// PC colour number (blue = 1, green = 2, red = 4) to the curses colour number.
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                              COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};

// The scan code of an ESC-prefixed character (an Alt key), 0 if it is none.
std::uint8_t AltScanCode(wint_t ch) {
  if (ch >= 'a' && ch <= 'z') return pc_key::kAltLetter[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return pc_key::kAltLetter[ch - 'A'];
  if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(pc_key::kAlt1 + (ch - '1'));
  if (ch == '0') return pc_key::kAlt0;
  if (ch == '-') return pc_key::kAltMinus;
  if (ch == '=') return pc_key::kAltEquals;
  return 0;
}

// The scan code of a key ncurses decoded, 0 if the PC keyboard has no such key.
std::uint8_t KeyScanCode(wint_t key) {
  if (key >= static_cast<wint_t>(KEY_F(1)) && key <= static_cast<wint_t>(KEY_F(60))) {
    int n = static_cast<int>(key) - KEY_F0;  // 1..60: 12 keys in each modifier group
    int group = (n - 1) / 12;                // plain, Shift, Ctrl, Ctrl-Shift, Alt
    int f = (n - 1) % 12 + 1;                // F1..F12
    static constexpr std::array<int, 5> kF1Scan = {pc_key::kF1, pc_key::kShiftF1, pc_key::kCtrlF1,
                                                   0, pc_key::kAltF1};
    static constexpr std::array<int, 5> kF11Scan = {pc_key::kF11, pc_key::kShiftF11,
                                                    pc_key::kCtrlF11, 0, pc_key::kAltF11};
    if (kF1Scan[group] == 0) return 0;
    if (f <= 10) return static_cast<std::uint8_t>(kF1Scan[group] + f - 1);
    return static_cast<std::uint8_t>(kF11Scan[group] + f - 11);
  }
  switch (key) {
    case KEY_UP:
      return pc_key::kUp;
    case KEY_DOWN:
      return pc_key::kDown;
    case KEY_LEFT:
      return pc_key::kLeft;
    case KEY_RIGHT:
      return pc_key::kRight;
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
      return pc_key::kHome;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
      return pc_key::kEnd;
    case KEY_PPAGE:
    case KEY_A3:
      return pc_key::kPgUp;
    case KEY_NPAGE:
    case KEY_C3:
      return pc_key::kPgDn;
    case KEY_B2:
      return pc_key::kCentre;
    case KEY_IC:
      return pc_key::kIns;
    case KEY_DC:
      return pc_key::kDel;
    case KEY_BTAB:
      return pc_key::kShiftTab;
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
  // The Linux console's F1..F5, whatever TERM says (PuTTY's "Linux" mode sends them too).
  static const ExtraKey kLinuxConsole[] = {
      {"\033[[A", KEY_F(1)}, {"\033[[B", KEY_F(2)}, {"\033[[C", KEY_F(3)},
      {"\033[[D", KEY_F(4)}, {"\033[[E", KEY_F(5)},
  };
  for (const auto& table :
       {std::span<const ExtraKey>(kFixed), std::span<const ExtraKey>(kLinuxConsole)}) {
    for (const ExtraKey& k : table) {
      if (key_defined(k.sequence) == 0) define_key(k.sequence, k.code);
    }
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

// The terminal's size changed (SIGWINCH): ncurses has noted it for its next read, which
// then answers KEY_RESIZE. ncurses' own handler, which this one calls, is kept here.
volatile std::sig_atomic_t window_changed = 0;
void (*curses_window_handler)(int) = nullptr;

void OnWindowChange(int signal_number) {
  window_changed = 1;
  if (curses_window_handler != nullptr) curses_window_handler(signal_number);
}

// Once ncurses has set up its handler for size changes: this one in its place, so that a
// resize is noticed without asking ncurses for keys all the time.
void WatchWindowChanges() {
  struct sigaction current {};
  if (sigaction(SIGWINCH, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler == OnWindowChange ||
      current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN) {
    return;
  }
  curses_window_handler = current.sa_handler;
  current.sa_handler = OnWindowChange;
  sigaction(SIGWINCH, &current, nullptr);
}

// While nothing arrives, the tty is looked at no more than this often in one moment of the
// coarse monotonic clock (a few milliseconds).
constexpr int kKeyChecksPerMoment = 4;

// Terminal types tried, in order, when the sysop's has no terminfo entry here.
constexpr std::array<const char*, 3> kFallbackTypes = {"xterm-256color", "ansi", "vt100"};

// xterm's "meta sends escape" mode: on while the door has the terminal, so that Alt keys
// arrive as ESC and the letter; off again afterwards (xterm's default). Other terminals ignore
// the private mode. (Saving and restoring the mode instead would be kinder to an xterm set
// up with it on, but its save and restore sequences are not ignored everywhere.)
constexpr const char* kAltKeysAsEscapeOn = "\033[?1036h";
constexpr const char* kAltKeysAsEscapeOff = "\033[?1036l";

// True when terminfo has an entry for the type (nothing is written to the terminal).
// Whether terminfo has an entry for the type, and whether that type can show the local
// screen: one that cannot place the cursor (dumb, a printing terminal) cannot.
enum class TypeFit { kUnknown, kCannotPlaceTheCursor, kFits };

TypeFit FitOf(const char* type, int fd) {
  int error = 0;
  if (setupterm(type, fd, &error) != OK) return TypeFit::kUnknown;
  char* cup = tigetstr(const_cast<char*>("cup"));
  const bool places = cup != nullptr && cup != reinterpret_cast<char*>(-1) && *cup != '\0';
  del_curterm(cur_term);
  return places ? TypeFit::kFits : TypeFit::kCannotPlaceTheCursor;
}

bool TerminfoKnows(const char* type, int fd) {
  return FitOf(type, fd) == TypeFit::kFits;
}

// A terminfo string capability of the current terminal; "" when it has none.
const char* Capability(const char* name) {
  char* cap = tigetstr(name);
  return cap == nullptr || cap == reinterpret_cast<char*>(-1) ? "" : cap;
}

// Appends a terminfo string capability to a fixed buffer (for the signal-safe reset).
void AppendCapability(char* buffer, std::size_t size, std::size_t* length, const char* cap) {
  std::size_t n = std::strlen(cap);
  if (*length + n >= size) return;
  std::memcpy(buffer + *length, cap, n);
  *length += n;
}

}  // namespace

void PcKeyDecoder::Take(bool key_code, std::uint32_t value, std::deque<std::uint8_t>& keys) {
  if (escape_pending_) {
    escape_pending_ = false;
    // ESC and at once a letter or digit: an Alt key (ncurses has waited the escape delay).
    if (!key_code) {
      if (std::uint8_t scan = AltScanCode(static_cast<wint_t>(value)); scan != 0) {
        keys.push_back(0);
        keys.push_back(scan);
        return;
      }
    }
    keys.push_back(27);  // anything else: the ESC was a key of its own
  }
  if (key_code) {
    if (value == KEY_BACKSPACE) {
      keys.push_back(8);
    } else if (value == KEY_ENTER) {
      keys.push_back(13);
    } else if (std::uint8_t scan = KeyScanCode(static_cast<wint_t>(value)); scan != 0) {
      keys.push_back(0);
      keys.push_back(scan);
    }
    return;
  }
  if (value == 27) {
    escape_pending_ = true;
    return;
  }
  const int byte = value == 127 ? 8 : UnicodeToCp437(static_cast<char32_t>(value));
  if (byte >= 0) keys.push_back(static_cast<std::uint8_t>(byte));
}

void PcKeyDecoder::EndOfInput(std::deque<std::uint8_t>& keys) {
  if (!escape_pending_) return;
  escape_pending_ = false;
  keys.push_back(27);
}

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

  // The terminal keeps a second screen for full-screen programs (xterm's alternate screen):
  // the first one comes back at the end as it was before.
  bool alternate_screen = false;
  // The note about a terminal type that fell back ("" when none).
  std::string type_note;

  PcKeyDecoder decoder;
  std::deque<std::uint8_t> keys;
  // ncurses may hold bytes it read ahead (the rest of a sequence that matched no key): it
  // is asked again before the tty is, until it answers that nothing waits.
  bool read_ahead = false;
  // The coarse clock's moment of the last looks at the tty, and how many found nothing.
  timespec check_moment{};
  int empty_checks = 0;
  std::array<std::uint8_t, bios::kVideoBytes> shadow{};
  bool shadow_valid = false;
  int cursor_column = -1;
  int cursor_row = -1;

  // What of the local screen the terminal shows: local rows from first_row on, from terminal
  // row top_row down (1 when the note about a small terminal takes row 0).
  int first_row = 0;
  int top_row = 0;
  int note_row = -1;  // the small terminal's note, -1 when none

  // Writes straight to the terminal (outside ncurses' picture).
  void WriteOutsideCurses(const std::string& text) const {
    std::fputs(text.c_str(), out);
    std::fflush(out);
  }

  // Where the local screen goes on this terminal's size (at start and after every resize).
  void Lay() {
    const bool small = LINES < bios::kScreenRows || COLS < bios::kScreenColumns;
    first_row = 0;
    top_row = 0;
    note_row = -1;
    if (!small) return;
    if (LINES > bios::kScreenRows) {
      note_row = bios::kScreenRows;  // room below the screen
      return;
    }
    note_row = 0;
    top_row = 1;
    first_row = bios::kScreenRows - (LINES - 1);
  }

  // The terminal row of local row r, -1 when it is not shown.
  int TerminalRow(int r) const {
    const int row = r - first_row + top_row;
    return r < first_row || row >= LINES ? -1 : row;
  }

  // The small terminal's note: the longest wording that fits the width (cut only when even
  // the shortest does not).
  std::string SmallTerminalNote() const {
    const std::string size = std::to_string(COLS) + "x" + std::to_string(LINES);
    const std::string rows = first_row > 0 ? "rows 1-" + std::to_string(first_row) : "";
    const std::string columns =
        COLS < bios::kScreenColumns
            ? std::to_string(COLS + 1) + "-" + std::to_string(bios::kScreenColumns)
            : "";
    auto joined = [&](const char* rows_word, const char* columns_word, const char* both) {
      std::string text = rows.empty() ? "" : std::string(rows_word) + rows.substr(5);
      if (!rows.empty() && !columns.empty()) text += both;
      if (!columns.empty()) text += columns_word + columns;
      return text;
    };
    const std::string wordings[] = {
        "Vorlap needs 80x25, this terminal is " + size + ": " +
            joined("rows ", "columns ", " and ") + " not shown",
        "80x25 needed, " + size + " here: " + joined("rows ", "columns ", ", ") + " not shown",
        size + ": " + joined("rows ", "cols ", ", ") + " hidden",
    };
    for (const std::string& wording : wordings) {
      if (static_cast<int>(wording.size()) <= COLS) return wording;
    }
    return wordings[2];
  }

  void DrawNote() {
    if (note_row < 0) return;
    std::string note = SmallTerminalNote();
    note.resize(static_cast<std::size_t>(std::max(COLS, 0)), ' ');
    attr_set(A_REVERSE, 0, nullptr);
    mvaddnstr(note_row, 0, note.c_str(), COLS);
    attr_set(A_NORMAL, 0, nullptr);
  }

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

  // Draws every cell of the shadow copy and the note (after a resize or a hand-back).
  void DrawAll() {
    for (int r = 0; r < bios::kScreenRows; ++r) {
      const int row = TerminalRow(r);
      if (row < 0) continue;
      for (int c = 0; c < bios::kScreenColumns && c < COLS; ++c) {
        std::size_t at = static_cast<std::size_t>(r * bios::kScreenColumns + c) * 2;
        DrawCell(row, c, shadow[at], shadow[at + 1]);
      }
    }
    DrawNote();
  }

  void PlaceCursor(int column, int row) {
    cursor_column = column;
    cursor_row = row;
    const int terminal_row = row >= 0 ? TerminalRow(row) : -1;
    if (column >= 0 && terminal_row >= 0 && column < COLS) {
      wmove(stdscr, terminal_row, column);
      curs_set(1);
    } else {
      curs_set(0);
    }
  }

  // The local screen's last picture as text on the terminal's first screen: its rows from the
  // first to the last that hold something, blanks at their ends dropped.
  void PrintLastScreen() const {
    std::string text;
    std::string blank_rows;
    bool begun = false;
    for (int r = 0; r < bios::kScreenRows; ++r) {
      std::string row;
      std::size_t kept = 0;
      for (int c = 0; c < bios::kScreenColumns; ++c) {
        const std::uint8_t ch = shadow[static_cast<std::size_t>(r * bios::kScreenColumns + c) * 2];
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        const std::size_t n = std::wcrtomb(bytes, glyph[ch == 0 ? ' ' : ch], &state);
        row.append(bytes, n == static_cast<std::size_t>(-1) ? 0 : n);
        if (ch != ' ' && ch != 0) kept = row.size();
      }
      row.resize(kept);
      if (row.empty()) {
        if (begun) blank_rows += "\n";
        continue;
      }
      text += blank_rows + row + "\n";
      blank_rows.clear();
      begun = true;
    }
    WriteOutsideCurses(text);
  }

  // Input may wait for ncurses: it read ahead, the window changed, or the tty is readable
  // (looked at only a few times a moment while nothing arrives).
  bool InputMayWait() {
    if (read_ahead || window_changed) return true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (now.tv_sec != check_moment.tv_sec || now.tv_nsec != check_moment.tv_nsec) {
      check_moment = now;
      empty_checks = 0;
    }
    if (empty_checks >= kKeyChecksPerMoment) return false;
    pollfd p{in_fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      empty_checks = 0;
      return true;
    }
    ++empty_checks;
    return false;
  }

  // Decodes one result of ncurses into the key queue; false when no input is waiting.
  bool DecodeOne() {
    window_changed = 0;
    wint_t ch = 0;
    const int kind = wget_wch(stdscr, &ch);
    if (kind == ERR) {
      decoder.EndOfInput(keys);
      read_ahead = false;
      return false;
    }
    read_ahead = true;
    if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
      Lay();
      clear();
      if (shadow_valid) {
        DrawAll();
        PlaceCursor(cursor_column, cursor_row);
      }
      wrefresh(stdscr);
      return true;
    }
    decoder.Take(kind == KEY_CODE_YES, static_cast<std::uint32_t>(ch), keys);
    return true;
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
  const bool utf8 = SetUpLocale();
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
  // The sysop's terminal type, or the first fallback that terminfo knows.
  const char* type = term_type != nullptr ? term_type : std::getenv("TERM");
  const TypeFit fit = type == nullptr ? TypeFit::kUnknown : FitOf(type, out_fd);
  if (fit != TypeFit::kFits) {
    const char* const* fallback =
        std::find_if(kFallbackTypes.begin(), kFallbackTypes.end(),
                     [out_fd](const char* name) { return TerminfoKnows(name, out_fd); });
    if (fallback != kFallbackTypes.end()) {
      std::string why = type == nullptr ? std::string("TERM is not set")
                        : fit == TypeFit::kUnknown
                            ? "no terminfo entry for TERM=" + std::string(type)
                            : "TERM=" + std::string(type) + " cannot place the cursor";
      t.type_note = "vorlap: " + why + "; using " + *fallback + ".\r\n";
      type = *fallback;
      t.WriteOutsideCurses(t.type_note);
    }
  }
  t.screen = type != nullptr ? newterm(type, t.out, t.in) : nullptr;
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
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);
  set_escdelay(25);
  DefineExtraKeys();
  t.SetUpColours();
  t.SetUpGlyphs(utf8);
  WatchWindowChanges();
  t.alternate_screen = *Capability("rmcup") != '\0';
  t.Lay();
  t.WriteOutsideCurses(kAltKeysAsEscapeOn);

  // What endwin would send, prepared now so that a fatal signal can send it safely.
  t.reset_length = 0;
  for (const char* cap : {Capability("sgr0"), Capability("cnorm"), Capability("rmkx"),
                          Capability("rmcup"), kAltKeysAsEscapeOff}) {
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

bool HostTerminal::KeysQueued() const {
  const Impl& t = *impl_;
  if (!t.keys.empty()) return true;
  return t.present && !t.suspended && (t.read_ahead || window_changed);
}

bool HostTerminal::KeyWaiting() {
  Impl& t = *impl_;
  if (!t.keys.empty()) return true;
  if (!t.present || t.suspended || !t.InputMayWait()) return false;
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
      const int row = t.TerminalRow(r);
      if (row >= 0 && c < COLS) t.DrawCell(row, c, cells[at], cells[at + 1]);
    }
  }
  if (!t.shadow_valid) t.DrawNote();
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
  // The program starts at the top of an empty screen: what the screen showed scrolls away.
  t.WriteOutsideCurses(kAltKeysAsEscapeOff +
                       std::string(static_cast<std::size_t>(std::max(LINES, 1)), '\n') +
                       Capability("home"));
  t.suspended = true;
}

void HostTerminal::Resume() {
  Impl& t = *impl_;
  if (!t.suspended) return;
  t.suspended = false;
  if (!t.present) return;
  t.Select();
  reset_prog_mode();
  t.WriteOutsideCurses(kAltKeysAsEscapeOn);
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
  std::fputs(kAltKeysAsEscapeOff, t.out);
  // The first screen is back as it was: what the door showed last is printed on it. A
  // terminal without a second screen still shows it, and the note of a fallback type with it.
  if (t.alternate_screen && t.shadow_valid) {
    t.PrintLastScreen();
  } else {
    // The screen stays where it was drawn, the cursor on its last row (the status row): what
    // is written after the end starts on a line of its own below it.
    std::fputs("\r\n", t.out);
    // The fallback's note is still on a first screen that a second one kept.
    if (!t.alternate_screen) t.WriteOutsideCurses(t.type_note);
  }
  std::fflush(t.out);
}

int HostTerminal::InputDescriptor() const {
  return impl_->present && !impl_->suspended ? impl_->in_fd : -1;
}

}  // namespace platform
