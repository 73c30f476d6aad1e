#include "door/records/exit_info.h"

#include <iostream>

#include "base/runtime.h"
#include "door/records/bbs_config.h"
#include "door/records/call_refusal.h"
#include "door/records/drop_file_kind.h"
#include "door/records/run_state.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "util/files.h"
#include "util/text.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// ExitInfoState{}. The names below are its fields.
struct ExitInfoState {
  std::uint8_t NodeNumber = 1;
  std::uint8_t ComPortNumber = 0;
  ShortText DropFileLine;
  ShortText ExitInfoPath;
  bool ExitInfoWasRead = false;
  UserOnRecord UserOnCopy;
  std::int32_t UserOnRecordNumber = -1;
};
ExitInfoState state;

}  // namespace

std::uint8_t& NodeNumber = state.NodeNumber;
std::uint8_t& ComPortNumber = state.ComPortNumber;
ShortText& DropFileLine = state.DropFileLine;
ShortText& ExitInfoPath = state.ExitInfoPath;
bool& ExitInfoWasRead = state.ExitInfoWasRead;
UserOnRecord& UserOnCopy = state.UserOnCopy;
std::int32_t& UserOnRecordNumber = state.UserOnRecordNumber;

namespace {

// DOS open modes of the BBS's record files.
constexpr std::uint8_t kReadDenyWrite = dos::kAccessRead | dos::kShareDenyWrite;          // 20h
constexpr std::uint8_t kReadWriteDenyAll = dos::kAccessReadWrite | dos::kShareDenyAll;    // 12h
constexpr std::uint8_t kReadDenyNone = dos::kAccessRead | dos::kShareDenyNone;            // 40h
constexpr std::uint8_t kReadWriteDenyNone = dos::kAccessReadWrite | dos::kShareDenyNone;  // 42h

constexpr const char* kLineEnd = "\r\n";
// DorInfo1.Def: the fourth line is "COM" and the port digit.
constexpr std::size_t kDorInfoLineLength = 80;
constexpr std::size_t kDorInfoComLine = 4;
constexpr std::size_t kComDigitIndex = 3;

void WriteAll(dos::Handle handle, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  CheckFileOperation(dos::Write(handle, data, size, &done));
  if (done != size) runtime::RunError(dos::kDiskWriteError);
}

// Reads the next whole UserOn.BBS record; false at the end of the file. A partial record at
// the end (a node writing its line at this moment, or a damaged file) is not a record.
bool ReadUserOnRecord(dos::Handle handle, UserOnRecord* record) {
  return ReadUpTo(handle, record->data(), record->size()) == record->size();
}

void ReadComPort() {
  ShortText directory = ConfigRecord.Byte(config::kMultiLine) != 0 ? StartDir : BbsSystemDir;
  dos::TextFile file;
  if (file.OpenRead(directory + "DorInfo1.Def") != dos::kOk) return;
  ShortText line;
  for (std::size_t n = 1; n <= kDorInfoComLine; ++n) {
    CheckFileOperation(file.ReadLine(&line, kDorInfoLineLength));
  }
  CheckFileOperation(file.Close());
  // COM0, which the BBS writes for a local call, gives 0. A line too short to hold the
  // digit names no port, like a missing file.
  if (line.size() > kComDigitIndex) {
    ComPortNumber = static_cast<std::uint8_t>(line[kComDigitIndex] - '0');
  }
}

void FindCallerOnLine() {
  dos::Handle handle = dos::kNoHandle;
  if (dos::Open(BbsSystemDir + "UserOn.BBS", kReadDenyNone, &handle) != dos::kOk) return;
  const ShortText caller = ExitInfoRecord.Text(exitinfo::kName);
  UserOnRecord record;
  for (std::int32_t number = 0; ReadUserOnRecord(handle, &record); ++number) {
    if (record.Text(useron::kName) == caller) {
      NodeNumber = record.Byte(useron::kLine);
      UserOnRecordNumber = number;
      UserOnCopy = record;
    }
  }
  CheckFileOperation(dos::Close(handle));
}

}  // namespace

void StartExitInfo() {
  NodeNumber = 1;
  ComPortNumber = 0;
}

void PrepareExitInfo(const ShortText& directory) {
  ExitInfoWasRead = false;
  SetExitInfoDirectory(directory);
  ClearCallerRecord();
}

void SetExitInfoDirectory(const ShortText& directory) {
  SetExitInfoPath(directory + "EXITINFO.BBS");
}

void SetExitInfoPath(const ShortText& path) {
  ExitInfoPath = dos::ExpandPath(path);
}

void ReadExitInfo() {
  if (CallerDropFile() != DropFileKind::kRemoteAccess) return;
  dos::Handle handle = dos::kNoHandle;
  if (const dos::Error error = dos::Open(ExitInfoPath, kReadDenyWrite, &handle);
      error != dos::kOk) {
    std::cout << "\xFE"
              << " Error opening EXITINFO.BBS! (READ)" << kLineEnd << std::flush;
    RefuseCall(CannotReadDropFile(dos::HostPath(ExitInfoPath), error));
  }
  // A shorter file leaves the rest of the record as it was.
  ExitInfoImage record = ExitInfoRecord;
  ReadUpTo(handle, record.data(), record.size());
  ReplaceCallerRecord(record);
  CheckFileOperation(dos::Close(handle));

  if (MinutesLeft() == 0) SetMinutesLeft(1);
  TakeCallerTerminalForm();
  ExitInfoWasRead = true;
}

void WriteExitInfo() {
  if (!ExitInfoWasRead) runtime::Halt(0);
  if (CallerDropFile() != DropFileKind::kRemoteAccess) return;
  dos::Handle handle = dos::kNoHandle;
  if (dos::Open(ExitInfoPath, kReadWriteDenyAll, &handle) != dos::kOk) {
    std::cout << "Error while opening: " << ExitInfoPath.view() << " (Write)" << kLineEnd
              << "Please check this out and run again." << kLineEnd << "\a\a\a" << std::flush;
    runtime::Halt(0);
  }
  SetTimeOfCreation(TimeText(false, false));
  // Record 0, the whole image; the file is not cut, so a longer file keeps its tail.
  CheckFileOperation(dos::Seek(handle, 0, 0, nullptr));
  WriteAll(handle, ExitInfoRecord.data(), ExitInfoRecord.size());
  CheckFileOperation(dos::Close(handle));
}

void ReadDropFiles() {
  ReadComPort();
  if (platform::Current().fossil().CallerOnStandardIo()) ComPortNumber = 1;
  FindCallerOnLine();
}

void TakeDropFileCaller(const ExitInfoImage& record, const DropFileCall& call) {
  ReplaceCallerRecord(record);
  ComPortNumber = call.com_port;
  DropFileLine = call.line;
  NodeNumber = call.node;
  TakeCallerTerminalForm();
  ExitInfoWasRead = true;
}

void WriteUserOn() {
  UserOnCopy.SetText(useron::kName, ExitInfoRecord.Text(exitinfo::kName));
  UserOnCopy.SetText(useron::kHandle, ExitInfoRecord.Text(exitinfo::kHandle));
  UserOnCopy.SetText(useron::kCity, ExitInfoRecord.Text(exitinfo::kLocation));
  if (UserOnRecordNumber < 0) return;

  dos::Handle handle = dos::kNoHandle;
  if (dos::Open(BbsSystemDir + "UserOn.BBS", kReadWriteDenyNone, &handle) != dos::kOk) return;
  CheckFileOperation(
      dos::Seek(handle, static_cast<std::int64_t>(UserOnRecordNumber) * useron::kSize, 0, nullptr));
  WriteAll(handle, UserOnCopy.data(), UserOnCopy.size());
  CheckFileOperation(dos::Close(handle));
}

void SetNodeStatus(std::uint8_t status) {
  UserOnCopy.SetByte(useron::kStatus, status);
}

void SetNodeStatusText(std::string_view description) {
  UserOnCopy.SetText(useron::kStatusText, description);
}

void ResetExitInfo() {
  state = ExitInfoState{};
}
