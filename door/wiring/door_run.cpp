#include "door/wiring/door_run.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <new>

#include "base/runtime.h"
#include "door/bbs/language.h"
#include "door/bbs/node_presence.h"
#include "door/console/external_program.h"
#include "door/console/sysop_keys.h"
#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/input/sysop_key_table.h"
#include "door/output/door_device.h"
#include "door/output/screen_save.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "door/records/activity_log.h"
#include "door/records/bbs_config.h"
#include "door/records/drop_files.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/serial/fossil_link.h"
#include "door/wiring/display_code_actions.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "util/files.h"
#include "util/multitasker.h"
#include "util/text.h"

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr std::uint8_t kPlainAttr = 7;
constexpr std::uint16_t kDosShellStartTextNumber = 72;
constexpr std::uint16_t kDosShellEndTextNumber = 73;
constexpr int kOutOfMemory = 203;

// The sysop's terminal has gone (SIGHUP) at some time during the run.
bool local_terminal_gone = false;

// ---- The host's and the runtime's ways into the end of the program ----

void OnHostEvent(platform::HostEvent event) {
  // An end already under way finishes its work: a second end from inside it would skip the
  // rest of the exit routine and with it the caller record's write-back.
  if (runtime::ExitRoutineStarted()) return;
  switch (event) {
    case platform::HostEvent::kTerminateRequested:
      NoteEndRequestedByHost();
      WriteLog(ShortText(kLogTerminated));
      runtime::Halt(0);
    case platform::HostEvent::kLocalTerminalGone:
      // A local call has no one left to serve. A remote caller goes on without the local
      // screen; before LocalMode is known, StartDoor looks at this again.
      local_terminal_gone = true;
      if (DoorOpen && LocalMode) runtime::Halt(0);
      return;
  }
}

void OnFatalError(int error_number, const void* faulting_code) {
  runtime::RunError(error_number, runtime::CodeAddress(faulting_code));
}

void OnOutOfMemory() {
  runtime::RunError(kOutOfMemory);
}

// The program file's full path up to and including its last backslash (empty without one).
// Its default log ProgramDir + "TOLV.LOG" must fit Config.RA's log field: a longer directory
// is named by a drive of its own (dos::DosDirectoryOf), never cut.
ShortText ProgramDirectory() {
  ShortText path = dos::ExpandPath(dos::ProgramPath());
  std::size_t length = path.size();
  while (length > 0 && path[length - 1] != '\\') --length;
  path.Cut(length);
  const std::size_t room = config::kLogFileName.capacity - kDefaultLogName.size();
  if (path.size() > room) path = dos::DosDirectoryOf(dos::HostPath(path), room);
  return path;
}

// A start directory longer than DOS keeps it is named by a drive of its own, never cut: the
// node's files are found there and the door changes back to it at the end.
void TakeStartDirectory() {
  // Room for the backslash that StartDir adds.
  ShortText reported = dos::ShortCurrentDirectory(kStartDirLimit - 1);
  StartDirAsReported = reported;
  StartDir = DirWithBackslash(reported);
}

ShortText BetweenLineEnds(const ShortText& text) {
  return kLineEnd + text + kLineEnd;
}

}  // namespace

void InstallFloorHooks() {
  InstallDoorDeviceKeys({KeyAvailable, WaitKey, PutBackKey, ReadAllowedKey});
  InstallLogDateFormatter(FormatDate);
}

void StartKitModules() {
  // 1. Every end of the program from here on passes DoorShutdown.
  runtime::SetExitRoutine(DoorShutdown);
  platform::SetHostEventHandler(OnHostEvent);
  platform::SetFatalErrorHandler(OnFatalError);
  std::set_new_handler(OnOutOfMemory);
  // The banner and the messages before the run is open reach the local screen.
  InstallFloorHooks();
  InstallLocalConsole();
  // 2. The program's own directory.
  ProgramDir = ProgramDirectory();
  // 3. The start directory, in both forms.
  TakeStartDirectory();
  // 4. Each module's start, in the order of the resets of door/wiring/door_state.cpp.
  StartExitInfo();  // node 1, COM port 0
  // What the display codes do: files shown, commands run, values looked up.
  InstallDisplayCodeActions(KitDisplayCodeActions());
  StartCallWatch();      // no external program running
  StartStatusLine();     // a restored screen gets its status line back
  ClearSysopKeyTable();  // only the kit's own sysop keys have a handler,
  StartSysopKeys();      // and handlers may start
}

void StartDoor() {
  // A second call would zero the caller record of the open run and lose its write-back.
  if (DoorOpen) return;

  // 1. to 3. Nothing of this run has been read yet; the BBS file images start as zeros; the
  // caller record is this node's, unless the configuration moves it.
  PrepareExitInfo(StartDir);
  // 4. Config.RA and Modem.RA as zeros with what a short Config.RA leaves in place.
  PrepareBbsConfig();
  // 5. The caller takes ANSI until the caller record says otherwise.
  AssumeAnsiCaller();
  // 6. Find the BBS and read its configuration, or end.
  DetectBbs();
  // 7. Local screen writing as the BBS is set up; a multitasker's window is never written
  // directly.
  crt::SetDirectVideo(ConfigRecord.Byte(config::kDirectVideo) != 0 && !DesqviewPresent());
  crt::SetCheckSnow(ConfigRecord.Byte(config::kSnowCheck) != 0);

  // 8. The run is open from here on.
  DoorOpen = true;
  SetBothAttributes(kPlainAttr);
  crt::SetTextAttr(LocalAttr);
  crt::ClrScr();
  // 9. The caller record and the drop files.
  ReadCallerRecord();
  // 10. The caller's language, and the DOS shell key's two texts.
  if (DetectedBbs == BbsState::kBuiltInDefaults) {
    UseBuiltInLanguage();
  } else {
    LoadLanguage();
  }
  DosShellStartText = BetweenLineEnds(GetLanguageText(kDosShellStartTextNumber));
  DosShellEndText = BetweenLineEnds(GetLanguageText(kDosShellEndTextNumber));
  // 11. A local call has no caller line. Its sysop's terminal may have gone already.
  LocalMode = ExitInfoRecord.Word(exitinfo::kBaudRate) == 0;
  if (LocalMode && local_terminal_gone) runtime::Halt(0);
  // 12. The caller's serial port.
  OpenSerial();
  // 13. Standard output and input become DoorOutput: both screens from here on.
  DoorInstall();
  // 14. The first timer reading.
  CallWatch();
  // 15. The status page that the caller record names, drawn at once.
  RedrawStatusLine();
  // 16. The default minute and inactivity handlers.
  InstallDefaultHandlers();
  // 17. The node's activity file names the door until the program writes its own text.
  WriteNodeActivity(kDoorNodeActivity);
  // 18. The caller's terminal form.
  TakeCallerTerminalForm();
  // 19. Both screens cleared for the door program.
  DoorClrScr();
}

void DoorShutdown() {
  if (DoorOpen) {
    // 1. The status line off; the BBS gets back the page that was current.
    std::uint8_t page = StatusPage();
    ShowStatusPage(kStatusOff);
    SetStatusPage(page);
    // 2. A runtime error is logged with its number and code address. On this host the
    // address is the offset of the failing code within the program image (the return
    // address of the failing call, or the faulting instruction of a fatal signal), its high
    // 16 bits shown as the segment and its low 16 bits as the offset.
    if (runtime::ErrorNumber() != 0) {
      WriteLog(RuntimeErrorLogText(runtime::ErrorNumber(), runtime::ErrorAddress()));
    }
    // 3. Everything written reaches the caller before the port is let go.
    if (CarrierPresent()) {
      std::cout.flush();
      WaitSent();
    }
    // 4. The caller's port released (a local run opened none).
    if (!LocalMode) CloseSerial();
    // 5. The language file closed.
    CloseLanguage();
    // 6. The caller record goes back to the BBS. When it cannot (never read, file not
    // writable) this ends the program here and the rest does not run.
    WriteExitInfo();
    // 7. Standard output and input are the local console again.
    DoorRemove();
    // 8. The node's activity file removed: the BBS names the caller's doings again.
    RemoveNodeActivity();
  }
  // 9. Always: the speaker silenced and the start directory current again.
  bios::NoSound();
  if (!StartDirAsReported.empty()) dos::ChangeDirectory(StartDirAsReported);
}

void ResetDoorRun() {
  local_terminal_gone = false;
  platform::SetHostEventHandler(nullptr);
  platform::SetFatalErrorHandler(nullptr);
  std::set_new_handler(nullptr);
}
