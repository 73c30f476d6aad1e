// The vorlap program: the door that a BBS starts as "vorlap <FLAG> [options]", and the
// sysop's options (poll/command_line.h, poll/sysop_commands.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/runtime.h"
#include "door/records/drop_files.h"
#include "door/wiring/door_run.h"
#include "platform/bios/attach_client.h"
#include "platform/dos/dos.h"
#include "platform/host_platform.h"
#include "poll/command_line.h"
#include "poll/poll_file.h"
#include "poll/poll_home.h"
#include "poll/poll_program.h"
#include "poll/sysop_commands.h"
#include "util/files.h"
#include "util/multitasker.h"

namespace {

constexpr int kUsageErrorExitCode = 2;

int Answer(const CommandAnswer& answer) {
  std::fwrite(answer.out.data(), 1, answer.out.size(), stdout);
  std::fwrite(answer.err.data(), 1, answer.err.size(), stderr);
  return std::fflush(stdout) == 0 ? answer.exit_code : 1;
}

[[noreturn]] void RunDoor(const CommandLine& command_line) {
  const std::vector<const char*>& arguments = command_line.door_arguments;
  // The caller's line as the command line names it is the host's before anything else: on
  // standard input and output it is no local terminal.
  platform::HostLineOptions line;
  line.com1 = CallerLineOption(command_line);
  line.utf8 = command_line.charset == CallerCharset::kUtf8;
  platform::InstallHostPlatform(arguments.empty() ? nullptr : arguments[0], line);
  // The unit start-ups, in the order the program's units start: multitasker and video
  // segment, the door kit, the file helpers.
  DetectMultitasker();
  StartKitModules();
  StartFileHelpers();
  // The BBS's drop file, when the command line names it.
  SetDropFilePath(command_line.drop_file);
  // Ends the program through the runtime's Halt on every way out.
  RunPoll(static_cast<int>(arguments.size()), arguments.data());
}

constexpr int kNoHomeExitCode = 1;

// The door's home on the host, found as the door finds it (poll/poll_home.h); a view only
// reads there. Empty, after saying why, when there is none.
std::string HostHomeDirectory(const char* argv0) {
  dos::SetProgramHostPath(argv0 != nullptr ? argv0 : "");
  const PollHome home = FindPollHome(false);
  if (!home.problem.empty()) std::fprintf(stderr, "vorlap: %s\n", home.problem.c_str());
  return home.problem.empty() ? home.host : std::string();
}

// --results and --reset: the home as the door finds it (--reset writes there), the host's
// machine without a terminal (the poll lock's wait blocks in it), the answer on standard
// output and error.
int RunSysopCommand(const CommandLine& command_line, const char* argv0) {
  dos::SetProgramHostPath(argv0 != nullptr ? argv0 : "");
  const bool results = command_line.action == CommandLine::Action::kResults;
  const PollHome home = FindPollHome(!results);
  if (!home.problem.empty()) {
    std::fprintf(stderr, "vorlap: %s\n", home.problem.c_str());
    return kNoHomeExitCode;
  }
  HomeDir = home.dos;
  auto host = platform::MakeHostPlatform(-1);
  platform::Install(host.get());
  InstallFloorHooks();
  CommandAnswer answer =
      results ? ShowPollResults(home.host, command_line.json, LocaleIsUtf8()) : ResetPollCommand();
  // What the poll's files said on the way (a vote write that failed) goes first.
  answer.err = runtime::WordsAtEnd() + answer.err;
  return Answer(answer);
}

}  // namespace

int main(int argc, char** argv) {
  const char* charset = std::getenv("VORLAP_CHARSET");
  const CommandLine command_line = ReadCommandLine(argc, argv, charset != nullptr ? charset : "");
  // --home DIR, for the door and for every sysop's option that finds the home.
  SetHomeOption(command_line.home);
  switch (command_line.action) {
    case CommandLine::Action::kRunDoor:
      RunDoor(command_line);
    case CommandLine::Action::kAttach: {
      const std::string home = HostHomeDirectory(argv[0]);
      return home.empty() ? kNoHomeExitCode : platform::AttachToNode(home, command_line.node);
    }
    case CommandLine::Action::kListNodes: {
      const std::string home = HostHomeDirectory(argv[0]);
      return home.empty() ? kNoHomeExitCode : platform::ListNodes(home);
    }
    case CommandLine::Action::kInit:
      return Answer(InitHome(command_line.init_dir));
    case CommandLine::Action::kResults:
    case CommandLine::Action::kReset:
      return RunSysopCommand(command_line, argv[0]);
    case CommandLine::Action::kHelp:
    case CommandLine::Action::kVersion: {
      // Answered before the door or a view takes the terminal.
      const std::string_view text =
          command_line.action == CommandLine::Action::kHelp ? HelpText() : VersionText();
      std::fwrite(text.data(), 1, text.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    case CommandLine::Action::kUsageError:
      break;
  }
  std::fprintf(stderr, "vorlap: %s\n", command_line.error.c_str());
  return kUsageErrorExitCode;
}
