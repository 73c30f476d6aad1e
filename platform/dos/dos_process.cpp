// The DOS process services: environment, the program's own path, running a program, the date
// and time.
//
// Environment. The host's variables as they stand; a name is looked up exactly first and
// then without regard to case (DOS keeps its names in upper case). COMSPEC, which DOS always
// has, is the host's COMSPEC when it is set, else the user's shell ($SHELL, else /bin/sh)
// shown as a DOS path through the drive mappings; it stays empty when no drive holds the
// shell. Values longer than a ShortText are cut to 255 characters.
//
// Running a program. The name is resolved like any other DOS name (no PATH search, no
// shell) and must be a plain file that may be executed; a missing one gives kFileNotFound or
// kPathNotFound, a directory or a file without execute permission kAccessDenied, a file the
// host cannot run kInvalidFormat. The command tail is split on blanks (spaces and tabs) into
// the arguments. The child gets the host environment, the current directory and signals at
// their defaults (the door ignores SIGPIPE; its child must not); the door's own files are
// close-on-exec. The exit code is the child's, or 128 + the signal that ended it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

extern char** environ;

namespace dos {
namespace internal {
namespace {

std::string& ProgramHostPath() {
  static std::string path;
  return path;
}

std::string OwnExecutable() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return "";
  return std::string(buffer, static_cast<std::size_t>(length));
}

// The host's value of name, exactly or else without regard to case; null when not set.
const char* HostVariable(std::string_view name) {
  if (name.empty()) return nullptr;
  const char* folded = nullptr;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = text.substr(0, equals);
    if (key == name) return *entry + equals + 1;
    if (folded == nullptr && SameName(key, name)) folded = *entry + equals + 1;
  }
  return folded;
}

std::string DefaultComspec() {
  const char* shell = getenv("SHELL");
  std::string host = shell != nullptr && *shell == '/' ? shell : "/bin/sh";
  return DosPathOf(host).str();
}

std::vector<std::string> SplitOnBlanks(std::string_view tail) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < tail.size()) {
    std::size_t start = tail.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    std::size_t end = tail.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = tail.size();
    words.emplace_back(tail.substr(start, end - start));
    pos = end;
  }
  return words;
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace
}  // namespace internal

using namespace internal;

ShortText GetEnv(std::string_view name) {
  if (const char* value = HostVariable(name)) return ShortText(std::string_view(value));
  if (SameName(name, "COMSPEC")) return ShortText(DefaultComspec());
  return {};
}

std::string GetEnvText(std::string_view name) {
  if (const char* value = HostVariable(name)) return value;
  return GetEnv(name).str();
}

std::vector<std::string> Environment() {
  std::vector<std::string> all;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    all.emplace_back(*entry);
  }
  if (HostVariable("COMSPEC") == nullptr) {
    std::string comspec = DefaultComspec();
    if (!comspec.empty()) all.push_back("COMSPEC=" + comspec);
  }
  return all;
}

void SetProgramHostPath(const std::string& host_path) {
  std::string path;
  if (host_path.find('/') == std::string::npos) {
    path = OwnExecutable();
  } else {
    char buffer[PATH_MAX];
    path = realpath(host_path.c_str(), buffer) != nullptr ? std::string(buffer) : host_path;
  }
  ProgramHostPath() = path;
}

ShortText ProgramPath() {
  std::string path = ProgramHostPath();
  if (path.empty()) path = OwnExecutable();
  if (path.empty()) return {};
  return DosPathOf(path);
}

Error Exec(const ShortText& program, const ShortText& command_tail, int* exit_code) {
  *exit_code = 0;
  Resolved target;
  Error error = Resolve(program.view(), &target);
  if (error != kOk) return error;
  if (target.wildcards) return kFileNotFound;
  if (!target.exists) return target.names_directory ? kPathNotFound : kFileNotFound;
  std::string host = target.host();
  if (!S_ISREG(target.info.st_mode) || (target.info.st_mode & 0111) == 0 ||
      access(host.c_str(), X_OK) != 0) {
    return kAccessDenied;
  }

  std::vector<std::string> words = SplitOnBlanks(command_tail.view());
  std::vector<char*> argv;
  argv.push_back(host.data());
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  platform::LocalTerminal& terminal = platform::Current().terminal();
  // The sysop leaves the door with its last picture drawn (a cleared screen, the status
  // line switched off), not with whatever was pending.
  bios::RenderScreen();
  // What the door queued for the caller goes out before a program that keeps the port open
  // writes to the line.
  platform::Current().fossil().Pump();
  terminal.Suspend();
  pid_t child;
  int failed = posix_spawn(&child, host.c_str(), nullptr, attributes.get(), argv.data(), environ);
  if (failed == 0) {
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == child) {
      if (WIFEXITED(status)) *exit_code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) *exit_code = 128 + WTERMSIG(status);
    }
  }
  terminal.Resume();
  if (failed == ENOEXEC) return kInvalidFormat;
  if (failed != 0) return FromErrno(failed);
  return kOk;
}

platform::LocalDateTime Now() {
  return platform::Current().clock().Now();
}

}  // namespace dos
