#include "tests/tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace tmux_session {
namespace {

// Between two looks at the pane.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// How long one tmux client may take.
constexpr int kClientPatienceMs = 10000;

// The tmux client's environment: this process's, without the variables that would tie it
// to a tmux the tests themselves may run in.
std::vector<std::string> ClientEnvironment() {
  std::vector<std::string> all;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string setting = *entry;
    if (setting.rfind("TMUX=", 0) == 0 || setting.rfind("TMUX_PANE=", 0) == 0) continue;
    all.push_back(setting);
  }
  return all;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs tmux with the arguments; its standard output and error go into out. Returns the exit
// status, or -1 when it could not be run or did not finish in time.
int RunClient(std::vector<std::string> arguments, std::string* out) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  arguments.insert(arguments.begin(), "tmux");
  std::vector<char*> argv = Pointers(arguments);
  std::vector<std::string> environment = ClientEnvironment();
  std::vector<char*> envp = Pointers(environment);
  pid_t child = -1;
  int failed = posix_spawnp(&child, "tmux", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (failed != 0) {
    close(pipe_ends[0]);
    return -1;
  }
  std::string output;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientPatienceMs);
  bool timed_out = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{pipe_ends[0], POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[4096];
    ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  if (timed_out) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (out != nullptr) *out = output;
  if (timed_out || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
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
           << "set -g alternate-screen off\n"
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

std::vector<std::string> TmuxSession::Screen() {
  for (;;) {
    bool ended = Ended();
    // When the program ends tmux scrolls its screen up one row to write its own line at
    // the bottom: the program's first row is then the last row of the history.
    std::string first = ended ? "-1" : "0";
    std::string last = std::to_string(ended ? rows_ - 2 : rows_ - 1);
    std::string out;
    Tmux({"capture-pane", "-p", "-t", "door", "-S", first, "-E", last}, &out);
    if (Ended() != ended) continue;  // it ended while the screen was read
    std::vector<std::string> rows = Lines(out);
    rows.resize(static_cast<std::size_t>(rows_));
    return rows;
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

bool TmuxSession::WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& done) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::vector<std::string> screen;
  for (;;) {
    screen = Screen();
    if (done(screen)) return true;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  diagnostics_ = "screen after waiting:\n";
  for (const auto& row : screen) diagnostics_ += "|" + row + "\n";
  return false;
}

bool TmuxSession::WaitForText(const std::string& text) {
  return WaitForScreen([&](const std::vector<std::string>& screen) {
    for (const auto& row : screen) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  });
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
