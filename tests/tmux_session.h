// A program run in a real terminal for end-to-end tests: a tmux server of its own (private
// socket name), one session of a fixed size with the program in its only pane, keys typed
// with send-keys and the screen read back with capture-pane.
//
// The server runs with the status bar off (the pane is the whole window), the alternate
// screen kept as a terminal keeps it (a full-screen program draws on it; what stays after the
// program ends is what it left on the first screen) and remain-on-exit on (the pane, its last
// screen and its exit code are kept). Every wait is a
// bounded poll of the pane; nothing waits a fixed time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/screen_text.h"

namespace tmux_session {

// How long one wait may take before it gives up: as long as the other launchers' waits, since
// a loaded machine (the whole suite at once, a sanitizer build beside it) can take seconds to
// start a door in a terminal. A wait that succeeds ends as soon as its text is there.
constexpr auto kPatience = std::chrono::seconds(30);

// tmux is there to run (tests that need it skip without it).
bool TmuxAvailable();

struct Launch {
  std::string directory;                 // the program's current directory
  std::vector<std::string> environment;  // its whole environment, NAME=value
  std::vector<std::string> command;      // program path and arguments (no shell)
  int columns = 80;
  int rows = 25;
};

class TmuxSession {
 public:
  // Starts a server under a new socket name (in config_dir, its configuration file) and the
  // program in a detached session.
  TmuxSession(const std::string& config_dir, const Launch& launch);
  // Kills the server and with it the program, if it still runs.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  // What tmux said when something failed (for test messages).
  const std::string& diagnostics() const { return diagnostics_; }

  // Keys by tmux's names ("F1", "M-s", "Up", "Enter", "1").
  void SendKeys(const std::vector<std::string>& keys);
  // Text typed as it stands.
  void Type(const std::string& text);

  // The rows shown now, rows() of them, trailing blanks dropped. While the program runs
  // this is the pane; after it ended, the screen it left (the line tmux adds about the end
  // is left out).
  screen_text::Screen Screen();
  // One row of Screen() with its colours as SGR sequences (0-based row).
  std::string RowWithColours(int row);
  // 0-based column and row of the cursor.
  std::pair<int, int> Cursor();
  // The process id of the program in the pane.
  pid_t ProgramPid();

  // Polls the screen until it satisfies done; false (and the last screen in diagnostics)
  // after kPatience.
  bool WaitForScreen(const std::function<bool(const screen_text::Screen&)>& done);
  // Polls until text shows anywhere on the screen.
  bool WaitForText(const std::string& text);
  // Polls until the program has ended; its exit code, or -1 when it did not end in time.
  int WaitForExit();

 private:
  // Runs the tmux client with the server's socket; returns its exit status and puts its
  // output into out.
  int Tmux(const std::vector<std::string>& arguments, std::string* out = nullptr);
  std::string Display(const std::string& format);
  bool Ended();

  std::string socket_;
  std::string config_file_;
  int rows_ = 25;
  bool started_ = false;
  std::string diagnostics_;
};

}  // namespace tmux_session
