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
// Keys (character codes, or 0 and the PC scan code):
//   printable and control characters as typed, Unicode mapped back to code page 437;
//   Enter 13, Backspace 8, Tab 9, Shift-Tab 0 15, a lone ESC 27;
//   F1..F10 0 59..68, Shift-F1..F10 0 84..93, Ctrl-F1..F10 0 94..103,
//   Alt-F1..F10 0 104..113, F11 0 133, F12 0 134;
//   Home 71, Up 72, PgUp 73, Left 75, Centre 76, Right 77, End 79, Down 80, PgDn 81,
//   Ins 82, Del 83 (each after 0);
//   ESC followed at once by a letter: Alt-letter (Alt-Q 0 16 ... Alt-M 0 50), by a digit:
//   Alt-1..Alt-0 0 120..129, by '-' or '=': 0 130, 0 131.
// Other keys are dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/platform.h"

namespace platform {

class HostTerminal : public LocalTerminal {
 public:
  // A terminal that is absent until Open succeeds.
  HostTerminal();
  ~HostTerminal() override;
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  // Starts ncurses on the tty open at input_fd / output_fd (usually the same tty; both are
  // duplicated, the caller keeps its own). term_type: the terminfo name, nullptr for $TERM.
  // False (and the terminal stays absent) when the descriptors are not a usable terminal.
  bool Open(int input_fd, int output_fd, const char* term_type = nullptr);
  // The sysop's terminal as described above.
  bool OpenDefault();

  // Moves every key that has arrived into the key queue, so that the input descriptor is
  // not ready again until more arrives (the idle wait calls this when it saw input).
  void TakeInput();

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
