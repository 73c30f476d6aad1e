/*
 * Settles which directory is the poll's home and gives it both as a host path and as a DOS name.
 * FindPollHome takes the first source that applies, then has it named in DOS form, short enough
 * for the log's path; a failure comes back as text in problem. The option and the package
 * directory are kept in one module-wide state, so the setters must run before the lookup they are
 * to affect.
 */
#include "poll/poll_home.h"

#include "door/records/records.h"
#include "platform/dos/dos.h"
#include "poll/poll_file.h"
#include "util/files.h"

namespace {

// All of the module's state, so that a reset is one assignment.
struct PollHomeState {
  std::string home_option;
  std::string package_home{kPackageHome};
};
PollHomeState state;

// VORLAP.LOG must fit Config.RA's log field behind the home's DOS name.
constexpr std::string_view kLogName = "VORLAP.LOG";
// VORLAP.LOG takes 10 characters, so a 60-character field leaves 50 for the directory.
constexpr std::size_t kHomeRoom = config::kLogFileName.capacity - kLogName.size();
static_assert(kHomeRoom <= kHomeDirLength);

// The root "/" keeps its slash, since the loop stops at one character.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The program file's directory on the host, and whether it holds VRAAG.DAT.
std::string ProgramHostDirectory() {
  std::string program = dos::HostPath(dos::ProgramPath());
  std::size_t slash = program.rfind('/');
  // Without a directory part the result is empty, which HoldsPollFile answers with false, so the
  // lookup goes on to the package's home.
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : program.substr(0, slash);
}

bool HoldsPollFile(const std::string& directory) {
  if (directory.empty()) return false;
  ShortText name = dos::DosPathOf(WithoutTrailingSlash(directory) + "/VRAAG.DAT");
  return !name.empty() && FileExists(name);
}

}  // namespace

void SetHomeOption(std::string_view directory) {
  state.home_option = directory;
}

PollHome FindPollHome(bool writable) {
  PollHome home;
  std::string named;
  std::string where;
  std::string reason;
  const std::string variable = dos::GetEnvText("VORLAP");
  const std::string& package_home = state.package_home;
  if (!state.home_option.empty()) {
    named = state.home_option;
    where = "--home " + state.home_option;
  } else if (!variable.empty()) {
    where = "VORLAP=" + variable;
    if (variable[0] == '/') {
      named = variable;
    } else {
      ShortText directory{std::string_view(variable)};
      ExpandDirectory(directory);
      named = dos::HostPath(directory);
      if (named.empty()) {
        home.problem = "no home: " + where + " names no directory on the DOS drives";
        return home;
      }
    }
  }

  // An empty name here means that neither the option nor the variable was given: a DOS path that
  // leads nowhere has already returned above.
  if (!named.empty()) {
    // A view only looks for the door's sockets there and says itself what it finds.
    if (writable && !dos::HostDirectoryUsable(named, false, &reason)) {
      home.problem = "no home: " + named + " (" + where + "): " + reason;
      return home;
    }
  } else if (const std::string program = ProgramHostDirectory(); HoldsPollFile(program)) {
    named = program;
  } else if (dos::HostDirectoryUsable(package_home, false, &reason)) {
    named = package_home;
  } else {
    home.problem = "no home: neither --home nor VORLAP names one, " +
                   (program.empty() ? std::string("the program's directory") : program) +
                   " holds no VRAAG.DAT, and " + package_home + ": " + reason;
    return home;
  }

  home.dos = dos::DosDirectoryOf(named, kHomeRoom);
  if (home.dos.empty()) {
    home.problem = "no home: " + named + " has no DOS name, every drive letter is taken";
    return home;
  }
  // Taken back from the DOS name, so that host and dos describe the same directory.
  home.host = WithoutTrailingSlash(dos::HostPath(home.dos));
  if (writable && !dos::HostDirectoryUsable(home.host, true, &reason)) {
    // Unlike the failures above, this one leaves host and dos filled in, so a caller has to test
    // problem and not an empty host.
    home.problem = "the home " + home.host + " is not writable: " + reason;
  }
  return home;
}

void SetPackageHome(std::string_view directory) {
  state.package_home = directory;
}

void ResetPollHome() {
  state = PollHomeState{};
}
