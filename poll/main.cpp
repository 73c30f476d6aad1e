// The vorlap program: the door that a BBS starts as "vorlap <FLAG> [options]", and the
// sysop's options (poll/command_line.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/records/drop_files.h"
#include "door/wiring/door_run.h"
#include "platform/bios/attach_client.h"
#include "platform/dos/dos.h"
#include "platform/host_platform.h"
#include "poll/command_line.h"
#include "poll/poll_home.h"
#include "poll/poll_program.h"
#include "util/files.h"
#include "util/multitasker.h"

namespace {

constexpr int kUsageErrorExitCode = 2;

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

}  // namespace

int main(int argc, char** argv) {
  const char* charset = std::getenv("VORLAP_CHARSET");
  const CommandLine command_line = ReadCommandLine(argc, argv, charset != nullptr ? charset : "");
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
