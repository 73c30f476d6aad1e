#include "door/records/drop_files.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "door/records/activity_log.h"
#include "door/records/call_refusal.h"
#include "door/records/drop_file_kind.h"
#include "door/records/drop_file_readers.h"
#include "door/records/exit_info.h"
#include "door/records/run_state.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "util/files.h"
#include "util/text.h"

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr std::size_t kMostLines = 100;
constexpr std::size_t kLineLength = 255;
constexpr std::uint16_t kProblemPauseMs = 1000;

// All of the module's state, so that a reset is one assignment: a fresh program's is
// DropFilesState{}. The names below are its fields.
struct DropFilesState {
  ShortText named_path;
  std::string named_host_path;
  ShortText found_path;
  std::uint8_t found_node = 1;
};
DropFilesState state;

// The file the command line names, as a DOS path; empty for none.
ShortText& named_path = state.named_path;
// The same as the command line gives it, for the sysop's messages.
std::string& named_host_path = state.named_host_path;
// The drop file found, and for DORINFOn.DEF its n.
ShortText& found_path = state.found_path;
std::uint8_t& found_node = state.found_node;

struct KindOfName {
  DropFileKind kind;
  std::uint8_t node;  // DORINFOn.DEF's n; 1 otherwise
};

// The file's name without its directory, upper-cased.
ShortText NameOf(const ShortText& path) {
  std::size_t start = path.size();
  while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/' && path[start - 1] != ':') {
    --start;
  }
  return UpperText(path.Sub(start));
}

// The kind a file name says (any case).
std::optional<KindOfName> KindNamed(const ShortText& path) {
  const ShortText name = NameOf(path);
  if (name == "EXITINFO.BBS") return KindOfName{DropFileKind::kRemoteAccess, 1};
  if (name == "DOOR32.SYS") return KindOfName{DropFileKind::kDoor32, 1};
  if (name == "DOOR.SYS") return KindOfName{DropFileKind::kDoorSys, 1};
  if (name.size() == 12 && name.Sub(0, 7) == "DORINFO" && name.Sub(8) == ".DEF" && name[7] >= '1' &&
      name[7] <= '9') {
    return KindOfName{DropFileKind::kDorInfo, static_cast<std::uint8_t>(name[7] - '0')};
  }
  return std::nullopt;
}

bool PlainFileThere(const ShortText& path) {
  dos::SearchRec found;
  return dos::FindFirst(path, 0, &found) == dos::kOk;
}

// DORINFO1.DEF, else the DORINFOn.DEF of the lowest n, in the start directory: its n, or 0.
std::uint8_t DorInfoNode() {
  std::uint8_t lowest = 0;
  dos::SearchRec found;
  for (dos::Error error = dos::FindFirst(StartDir + "DORINFO?.DEF", 0, &found); error == dos::kOk;
       error = dos::FindNext(&found)) {
    std::optional<KindOfName> kind = KindNamed(found.name);
    if (kind && kind->kind == DropFileKind::kDorInfo && (lowest == 0 || kind->node < lowest)) {
      lowest = kind->node;
    }
  }
  return lowest;
}

void Found(DropFileKind kind, const ShortText& path, std::uint8_t node = 1) {
  SetCallerDropFile(kind);
  found_path = path;
  found_node = node;
}

void SayOnLocalScreen(std::string_view line) {
  std::cout << line << kLineEnd << std::flush;
}

// The file's lines, or the end of the door when it does not open.
std::vector<ShortText> ReadLines() {
  dos::TextFile file;
  if (const dos::Error error = file.OpenRead(found_path); error != dos::kOk) {
    SayOnLocalScreen(("\xFE Error opening " + NameOf(found_path) + "! (READ)").view());
    RefuseCall(CannotReadDropFile(
        found_path == named_path ? named_host_path : dos::HostPath(found_path), error));
  }
  std::vector<ShortText> lines;
  while (!file.Eof() && lines.size() < kMostLines) {
    ShortText line;
    CheckFileOperation(file.ReadLine(&line, kLineLength));
    lines.push_back(line);
  }
  CheckFileOperation(file.Close());
  return lines;
}

void ReadOtherBbsDropFile(DropFileKind kind) {
  const std::vector<ShortText> lines = ReadLines();
  const platform::FossilDriver& driver = platform::Current().fossil();
  CallerLinks links;
  links.command_line = driver.LineFromCommandLine();
  links.named = [&driver](std::uint8_t com_port) {
    return driver.LineNamed(static_cast<std::uint16_t>(com_port - 1));
  };
  links.connected_socket = [&driver](std::int64_t descriptor) {
    return driver.ConnectedSocket(descriptor);
  };
  ExitInfoImage record;
  FillDropFileDefaults(&record);
  DropFileReading reading;
  switch (kind) {
    case DropFileKind::kDoor32:
      reading = ReadDoor32Sys(lines, links, &record);
      break;
    case DropFileKind::kDoorSys:
      reading = ReadDoorSys(lines, links, &record);
      break;
    case DropFileKind::kDorInfo:
      reading = ReadDorInfo(lines, found_node, links, &record);
      break;
    case DropFileKind::kRemoteAccess:
      return;
  }
  // The caller first, so that the log lines name the caller's node.
  TakeDropFileCaller(record, reading.call);
  for (const ShortText& problem : reading.problems) {
    SayOnLocalScreen(("\xFE " + problem).view());
    ReportFailure(problem.view());
  }
  for (const ShortText& note : reading.notes) WriteLog(note);
  if (!reading.caller_found) runtime::Halt(0);
  if (!reading.no_line.empty()) {
    // A remote caller the door cannot reach: the door ends before it reads a key or opens a
    // line, and says why where the BBS keeps a door's complaints (standard error) and in the
    // log. The local terminal may be the caller's own (a BBS that put the caller on standard
    // input and output without saying so): it is given back first, so that nothing more of
    // the sysop's console is drawn on it and no key is ever read from it, and the host keeps
    // the reason off standard error when that is the same line. No line for the caller's
    // words either: there is none.
    platform::Current().terminal().Shutdown();
    platform::Current().CallerMayBeOnTerminal();
    ReportFailure(reading.no_line.view());
    runtime::Halt(0);
  }
  // Time to read them before the door clears the screen, as the language warnings have.
  if (!reading.problems.empty()) DoorDelay(kProblemPauseMs);
}

}  // namespace

void SetDropFilePath(std::string_view host_path) {
  named_host_path = host_path;
  named_path = host_path.empty() ? ShortText() : dos::DosPathOf(std::string(host_path));
  // A path on no drive names a file the door cannot reach: it stays named, and fails to open.
  if (!host_path.empty() && named_path.empty()) named_path = ShortText(host_path);
}

bool FindDropFile(bool config_read) {
  SetCallerDropFile(DropFileKind::kRemoteAccess);
  found_path.clear();
  if (!named_path.empty()) {
    std::optional<KindOfName> kind = KindNamed(named_path);
    if (!kind) {
      constexpr std::string_view kNotADropFile =
          ": not a drop file (EXITINFO.BBS, DOOR32.SYS, DOOR.SYS, DORINFOn.DEF)";
      SayOnLocalScreen(("\xFE " + named_path + kNotADropFile).view());
      // The sysop reads why on standard error and in the log, as every other refusal.
      ReportFailure(named_host_path + std::string(kNotADropFile));
      runtime::Halt(0);
    }
    Found(kind->kind, named_path, kind->node);
    SetExitInfoPath(named_path);  // used only by a RemoteAccess caller
    return kind->kind != DropFileKind::kRemoteAccess || config_read;
  }
  if (config_read && PlainFileThere(ExitInfoPath)) {
    Found(DropFileKind::kRemoteAccess, ExitInfoPath);
    return true;
  }
  if (PlainFileThere(StartDir + "DOOR32.SYS")) {
    Found(DropFileKind::kDoor32, StartDir + "DOOR32.SYS");
    return true;
  }
  if (PlainFileThere(StartDir + "DOOR.SYS")) {
    Found(DropFileKind::kDoorSys, StartDir + "DOOR.SYS");
    return true;
  }
  // Beside a RemoteAccess configuration, DorInfo1.Def is RemoteAccess's own.
  if (std::uint8_t node = config_read ? 0 : DorInfoNode(); node != 0) {
    Found(DropFileKind::kDorInfo, StartDir + "DORINFO" + NumberText(node) + ".DEF", node);
    return true;
  }
  return config_read;
}

void ReadCallerRecord() {
  if (CallerDropFile() == DropFileKind::kRemoteAccess) {
    ReadExitInfo();
    ReadDropFiles();
    return;
  }
  ReadOtherBbsDropFile(CallerDropFile());
}

void ResetDropFiles() {
  state = DropFilesState{};
}
