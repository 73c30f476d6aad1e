// The sysop's terminal on the Linux host, through ncurses: the local screen of the BIOS
// stand-in shown with code page 437 as Unicode and PC attributes as colours, and the local
// keyboard delivered in the PC key form.
//
// Which terminal: standard input and output when both are a tty, else /dev/tty when it
// opens, else none (the screen lives in memory only and no key ever arrives). ncurses runs
// on its own descriptors (newterm on duplicates), so the program's stdout stream is left
// alone. The terminal is put in raw mode without echo, with keypad decoding and a short
// escape delay (25 ms) so that a lone ESC arrives as 27.
//
// Any terminal: a terminal type without a terminfo entry here (TERM=alacritty, kitty, foot
// on a stock system) falls back to the first of xterm-256color, ansi and vt100 that exists,
// and a one-line note saying so is written to the terminal first (and again at the end where
// the terminal has no second screen to keep it on).
//
// The screen: the 80 x 25 cells at the terminal's top left. A terminal smaller than that
// shows a note on its top row (the size it has and the rows and columns not shown) and below
// it the local screen's bottom rows, so the status line stays in sight; cells beyond its
// right edge are not shown. A terminal that keeps a second screen for full-screen programs
// (xterm's alternate screen) gives the first one back at the end as it was: the local
// screen's last picture is then printed there as text, so what the door showed last (a
// usage message, a message of a start that failed, the last screen of a call) can still be
// read after it ended. A child program (the DOS shell) gets the terminal with the first
// screen scrolled away and its cursor at the top left.
//
// Keys (character codes, or 0 and the PC scan code):
//   printable and control characters as typed, Unicode mapped back to code page 437;
//   Enter 13, Backspace 8, Tab 9, Shift-Tab 0 15, a lone ESC 27;
//   F1..F10 0 59..68, Shift-F1..F10 0 84..93, Ctrl-F1..F10 0 94..103,
//   Alt-F1..F10 0 104..113, F11 0 133, F12 0 134; the Linux console's F1..F5 (ESC [ [ A
//   .. E) under any terminal type;
//   Home 71, Up 72, PgUp 73, Left 75, Centre 76, Right 77, End 79, Down 80, PgDn 81,
//   Ins 82, Del 83 (each after 0);
//   ESC followed at once by a letter: Alt-letter (Alt-Q 0 16 ... Alt-M 0 50), by a digit:
//   Alt-1..Alt-0 0 120..129, by '-' or '=': 0 130, 0 131.
// Other keys are dropped. xterm is asked to send Alt keys as ESC and the letter (its "meta
// sends escape" mode, on while the door has the terminal); an Alt key that arrives as an 8-bit
// character (Alt-Q as 0xF1, "ñ") cannot be told from that letter typed and stays a
// character. ncurses' "meta" mode is left off: for xterm it would turn the 8-bit Alt keys on.
//
// The key check is cheap enough for a door that asks after every byte of output: ncurses is
// asked for keys only when input can be there (the tty is readable, ncurses has read ahead,
// or the terminal was resized), and the tty itself is looked at no more than a few times in
// each moment of the coarse clock (a few milliseconds) while nothing arrives; the idle wait
// takes every key the moment it arrives (TakeInput).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/platform.h"

namespace platform {

// Turns what ncurses reads from a terminal (the results of wget_wch) into the PC key form,
// for the local keyboard here and for any other program that shows the local screen in a
// terminal (the view of an attached sysop). One decoder a terminal: it keeps an ESC that may
// begin an Alt key.
class PcKeyDecoder {
 public:
  // One result of wget_wch: key_code for KEY_CODE_YES (value is then a KEY_* code), else a
  // character (value its Unicode code point). Appends the PC key bytes it makes, if any, to
  // keys.
  void Take(bool key_code, std::uint32_t value, std::deque<std::uint8_t>& keys);
  // No more input waits now: an ESC that nothing followed is a lone ESC.
  void EndOfInput(std::deque<std::uint8_t>& keys);

 private:
  bool escape_pending_ = false;
};

class HostTerminal : public LocalTerminal {
 public:
  // A terminal that is absent until Open succeeds.
  HostTerminal();
  ~HostTerminal() override;
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  // Starts ncurses on the tty open at input_fd / output_fd (usually the same tty; both are
  // duplicated, the caller keeps its own). term_type: the terminfo name, nullptr for $TERM;
  // one without an entry falls back as above. False (and the terminal stays absent) when the
  // descriptors are not a usable terminal.
  bool Open(int input_fd, int output_fd, const char* term_type = nullptr);
  // The sysop's terminal as described above.
  bool OpenDefault();

  // Moves every key that has arrived into the key queue, so that the input descriptor is
  // not ready again until more arrives (the idle wait calls this when it saw input).
  void TakeInput();

  // Keys wait unread: decoded in the queue, read ahead by ncurses, or a resize to take.
  bool KeysQueued() const;

  // The tty has gone (hang-up): from now on the terminal is absent and is not touched.
  void Gone();

  // Async-signal-safe: gives the tty back its original modes and leaves the full-screen
  // state (used by the fatal-signal handler). The terminal is absent afterwards.
  void RestoreFromSignal();

  bool Present() const override;
  bool KeyWaiting() override;
  std::uint8_t ReadKey() override;
  void Render(const std::uint8_t* cells, int cursor_column, int cursor_row) override;
  void Bell() override;
  void Suspend() override;
  void Resume() override;
  void Shutdown() override;
  int InputDescriptor() const override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
