#include "tests/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/door_process.h"

namespace tmux_session {
namespace {

// Between two looks at the pane.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// How long one tmux client may take.
constexpr auto kClientPatience = std::chrono::seconds(10);

// Runs tmux with the arguments, without the variables that would tie it to a tmux the tests
// themselves may run in; its standard output and error go into out. Returns the exit status,
// or -1 when it could not be run or did not finish in time.
int RunClient(const std::vector<std::string>& arguments, std::string* out) {
  door_process::Launch launch;
  launch.program = door_process::FindProgram("tmux");
  if (launch.program.empty()) return -1;
  launch.arguments = arguments;
  launch.unset = {"TMUX", "TMUX_PANE"};
  door_process::RunResult result = door_process::Run(launch, kClientPatience);
  if (out != nullptr) *out = result.output;
  return result.exit_code;
}

std::string NewSocketName() {
  static std::atomic<int> sessions{0};
  return "vorlap-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
}

}  // namespace

bool TmuxAvailable() {
  std::string out;
  return RunClient({"-V"}, &out) == 0;
}

TmuxSession::TmuxSession(const std::string& config_dir, const Launch& launch)
    : socket_(NewSocketName()),
      config_file_(config_dir + "/" + socket_ + ".conf"),
      rows_(launch.rows) {
  {
    std::ofstream config(config_file_);
    config << "set -g status off\n"
           << "set -g remain-on-exit on\n"

           << "set -g history-limit 100\n";
    if (!config) {
      diagnostics_ = "cannot write " + config_file_;
      return;
    }
  }
  // The program's environment is exactly the one given: env -i starts it from nothing.
  std::vector<std::string> arguments = {"-f",           config_file_,
                                        "new-session",  "-d",
                                        "-s",           "door",
                                        "-x",           std::to_string(launch.columns),
                                        "-y",           std::to_string(launch.rows),
                                        "-c",           launch.directory,
                                        "/usr/bin/env", "-i"};
  arguments.insert(arguments.end(), launch.environment.begin(), launch.environment.end());
  arguments.insert(arguments.end(), launch.command.begin(), launch.command.end());
  std::string out;
  started_ = Tmux(arguments, &out) == 0;
  if (!started_) diagnostics_ = "tmux new-session failed: " + out;
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  unlink(config_file_.c_str());
}

int TmuxSession::Tmux(const std::vector<std::string>& arguments, std::string* out) {
  std::vector<std::string> all = {"-L", socket_};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return RunClient(all, out);
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", "door"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Tmux(arguments);
}

void TmuxSession::Type(const std::string& text) {
  Tmux({"send-keys", "-t", "door", "-l", text});
}

std::string TmuxSession::Display(const std::string& format) {
  std::string out;
  if (Tmux({"display-message", "-p", "-t", "door", format}, &out) != 0) return "";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool TmuxSession::Ended() {
  return Display("#{pane_dead}") == "1";
}

screen_text::Screen TmuxSession::Screen() {
  for (;;) {
    bool ended = Ended();
    // When the program ends tmux scrolls its screen up one row to write its own line at
    // the bottom: the program's first row is then the last row of the history.
    std::string first = ended ? "-1" : "0";
    std::string last = std::to_string(ended ? rows_ - 2 : rows_ - 1);
    std::string out;
    Tmux({"capture-pane", "-p", "-t", "door", "-S", first, "-E", last}, &out);
    if (Ended() != ended) continue;  // it ended while the screen was read
    return screen_text::Screen::OfLines(out, rows_);
  }
}

std::string TmuxSession::RowWithColours(int row) {
  std::string out;
  std::string at = std::to_string(row);
  Tmux({"capture-pane", "-p", "-e", "-t", "door", "-S", at, "-E", at}, &out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::pair<int, int> TmuxSession::Cursor() {
  std::string position = Display("#{cursor_x} #{cursor_y}");
  std::size_t blank = position.find(' ');
  if (blank == std::string::npos) return {-1, -1};
  return {std::atoi(position.c_str()), std::atoi(position.c_str() + blank + 1)};
}

pid_t TmuxSession::ProgramPid() {
  return static_cast<pid_t>(std::atoi(Display("#{pane_pid}").c_str()));
}

bool TmuxSession::WaitForScreen(const std::function<bool(const screen_text::Screen&)>& done) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    screen_text::Screen screen = Screen();
    if (done(screen)) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      diagnostics_ = "screen after waiting:\n" + screen.Dump();
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::WaitForText(const std::string& text) {
  return WaitForScreen([&](const screen_text::Screen& screen) { return screen.Has(text); });
}

int TmuxSession::WaitForExit() {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!Ended()) {
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(kPollInterval);
  }
  return std::atoi(Display("#{pane_dead_status}").c_str());
}

}  // namespace tmux_session
