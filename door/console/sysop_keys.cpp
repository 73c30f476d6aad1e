#include "door/console/sysop_keys.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <random>
#include <utility>

#include "base/runtime.h"
#include "base/short_text.h"
#include "door/bbs/language.h"
#include "door/bbs/node_presence.h"
#include "door/console/caller_redraw.h"
#include "door/console/external_program.h"
#include "door/console/sysop_chat.h"
#include "door/display/text_file_display.h"
#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/input/sysop_key_table.h"
#include "door/output/door_device.h"
#include "door/output/screen_save.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "door/records/activity_log.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/records/run_state.h"
#include "door/serial/fossil_link.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/dos/dos.h"
#include "util/files.h"
#include "util/multitasker.h"
#include "util/text.h"

namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEscape = 27;
constexpr const char* kLineEnd = "\r\n";

constexpr std::uint16_t kTextLockedOut = 37;
constexpr std::uint16_t kTextRunningCommand = 473;

constexpr std::uint8_t kFirstPageForced = 1 + kStatusForced;
constexpr std::uint8_t kFirstPage = 1;
constexpr std::uint8_t kLastPage = 9;

constexpr std::uint32_t kLargestSecurity = 65535;
constexpr std::size_t kNoiseBurstBytes = 51;
constexpr int kNoiseLimit = 254;
constexpr int kNoiseQuiet = 32;  // draws above this are drawn again, at most twice
// Bytes that would start an AVATAR command, a BBS control code or a colour code, clear the
// screen or stop the caller's output (XON/XOFF); and 24, which starts a command that the
// display codes run: noise must never run a program.
constexpr std::array<std::uint8_t, 12> kNoiseNeverSent = {1,  6,  11, 12, 17, 19,
                                                          22, 23, 24, 25, 26, '`'};

// The lock-out screen: a display file, shown with no stop keys and paging off.
constexpr const char* kLockOutScreen = "LockOut";
// Attribute 255 and then 7: the caller's terminal is brought to plain colours whatever it
// thought it had.
constexpr const char* kLockOutColours = "`a255:`a7:";
// The Alt-F display files stop on "s" and page with more prompts.
constexpr const char* kDisplayStopKeys = "sS";
constexpr std::uint8_t kDisplayPaged = 1;
constexpr std::uint8_t kDisplayUnpaged = 0;

// All of the module's state, so that a reset is one assignment: a fresh program's is
// SysopKeysState{}. The names below are its fields.
struct SysopKeysState {
  std::minstd_rand noise_source;
  bool noise_seeded = false;
};
SysopKeysState state;

std::minstd_rand& noise_source = state.noise_source;
bool& noise_seeded = state.noise_seeded;

// The two status rows as they were before a prompt wrote on them; put back after the
// prompt when no status page covers them, so that the door's own text there stays.
class PromptRows {
 public:
  PromptRows() { std::memcpy(kept_.data(), Rows(), kept_.size()); }
  void PutBackUnlessStatusShown() const {
    std::uint8_t page = StatusPage();
    if (page >= kFirstPage && page <= kLastPage) return;
    std::memcpy(Rows(), kept_.data(), kept_.size());
    bios::MarkScreenChanged();
  }

 private:
  static std::uint8_t* Rows() { return VideoScreen() + kStatusFirstRow * bios::kScreenRowBytes; }
  std::array<std::uint8_t, kStatusLineRows * bios::kScreenRowBytes> kept_{};
};

void WritePromptRow(int row, const ShortText& text) {
  WriteScreenText(0, row, PadRight(text, bios::kScreenColumns));
}

// The sysop's note when the DOS shell cannot start: on the status rows, where only the sysop
// sees it, until a key is pressed (the key, an extended one whole, goes nowhere else).
void ShowNoShellNote(const ShortText& shell) {
  const PromptRows rows;
  {
    const LocalAttrScope note_colour(StatusAttr());
    WritePromptRow(kStatusFirstRow,
                   shell.empty()
                       ? ShortText("No DOS shell: COMSPEC is empty (no drive maps the shell's "
                                   "directory).")
                       : "No DOS shell: COMSPEC " + shell + " names no program here.");
    WritePromptRow(kStatusSecondRow,
                   "Map a drive for it (e.g. DOS_DRIVE_B=/bin) or set COMSPEC. Press a key.");
  }
  if (ReadLocalKeyDirect() == 0) ReadLocalKeyDirect();
  RedrawStatusLine();
  rows.PutBackUnlessStatusShown();
}

bool NeverSentAsNoise(std::uint8_t byte) {
  return std::find(kNoiseNeverSent.begin(), kNoiseNeverSent.end(), byte) != kNoiseNeverSent.end();
}

int DrawNoise() {
  if (!noise_seeded) {
    noise_source.seed(bios::TickCount() + 1);
    noise_seeded = true;
  }
  return std::uniform_int_distribution<int>(0, kNoiseLimit)(noise_source);
}

template <std::uint8_t N>
void SysopCommandKey() {
  RunSysopCommand(N);
}

// Alt-F1 .. Alt-F10 in order.
constexpr std::array<SysopKey, kSysopCommands> kSysopCommandKeys = {
    SysopCommandKey<1>, SysopCommandKey<2>, SysopCommandKey<3>, SysopCommandKey<4>,
    SysopCommandKey<5>, SysopCommandKey<6>, SysopCommandKey<7>, SysopCommandKey<8>,
    SysopCommandKey<9>, SysopCommandKey<10>};

}  // namespace

void QuitToBbs() {
  runtime::Halt(0);
}

void HangUp() {
  if (LocalMode) runtime::Halt(0);
  // The modem drops the line; the call watch ends the door at the first poll without carrier.
  SetDtr(false);
}

void PagingOptions() {
  bios::NoSound();
  const PromptRows rows;
  {
    const LocalAttrScope prompt_colour(StatusAttr());
    WritePromptRow(kStatusFirstRow, "Paging options: Paging Hours/Off/oN. (H/O/N)");
    WritePromptRow(kStatusSecondRow, "");
  }

  static constexpr std::string_view kChoices = "HON";
  std::uint8_t key = 0;
  do {
    key = UpCase437(ReadLocalKeyDirect());
  } while (key != kEscape && kChoices.find(static_cast<char>(key)) == std::string_view::npos);
  if (key != kEscape) {
    // H paging hours (1), O off (2), N on (3).
    WritePageState(static_cast<std::uint8_t>(kChoices.find(static_cast<char>(key)) + 1));
  }
  RedrawStatusLine();
  rows.PutBackUnlessStatusShown();
}

void ChangeSecurity() {
  const PromptRows rows;
  // The prompt's colour until the end, after the status line's redraw.
  const LocalAttrScope prompt_colour(StatusAttr());
  std::uint32_t value = ExitInfoRecord.Word(exitinfo::kSecurity);
  bool first = true;
  WritePromptRow(kStatusSecondRow, "");
  std::uint8_t key = 0;
  do {
    WritePromptRow(kStatusFirstRow,
                   "Enter new security: " + NumberText(static_cast<std::int32_t>(value)) + "_");
    do {
      key = ReadLocalKeyDirect();
    } while (!(key >= '0' && key <= '9') && key != kBackspace && key != kEnter && key != kEscape);
    // Typing replaces the value shown; backspace edits it; Enter keeps it.
    if (first && key != kBackspace && key != kEnter) value = 0;
    if (key == kBackspace) {
      value /= 10;
    } else if (key >= '0' && key <= '9') {
      std::uint32_t longer = value * 10 + (key - '0');
      if (longer <= kLargestSecurity) value = longer;
    }
    first = false;
  } while (key != kEnter && key != kEscape);
  if (key == kEnter) ApplyLimits(static_cast<std::uint16_t>(value));
  RedrawStatusLine();
  rows.PutBackUnlessStatusShown();
}

std::uint8_t NoiseByte() {
  for (;;) {
    int r = DrawNoise();
    if (r > kNoiseQuiet) r = DrawNoise();
    if (r > kNoiseQuiet) r = DrawNoise();
    const auto byte = static_cast<std::uint8_t>(r);
    if (!NeverSentAsNoise(byte)) return byte;
  }
}

void NoiseBurst() {
  for (std::size_t i = 0; i < kNoiseBurstBytes; ++i) {
    DoorWriteChar(NoiseByte());
    std::cout.flush();
  }
}

void DosShell() {
  // A shell that cannot start gives the sysop a note instead of nothing at all.
  const ShortText shell = dos::GetEnv("COMSPEC");
  if (shell.empty() || !FileExists(shell)) {
    ShowNoShellNote(shell);
    return;
  }
  DoorWrite(DosShellStartText);
  std::cout.flush();
  SavedScreen screen = SaveScreen(1, 1, bios::kScreenColumns, bios::kScreenRows);
  ShowStatusPage(kStatusOff);
  // The local screen only: the caller keeps what was shown.
  crt::ClrScr();
  // "*C", or "*C*M" as Config.RA offset 3026 asks.
  RunDosShell();
  RestoreScreen(std::move(screen));
  DoorWrite(DosShellEndText);
  std::cout.flush();
}

void LockOut() {
  SetSecurity(0);
  if (!LocalMode) PurgeOutput();
  SetStopKeys("");
  DoorWrite(kLockOutColours);
  std::cout.flush();
  DoorClrScr();
  if (ShowTextFile(kLockOutScreen, "", kDisplayUnpaged) != kShownToEnd) {
    DoorWrite(GetLanguageText(kTextLockedOut) + kLineEnd);
  }
  WriteLog(kLogLockedOut);
  WaitSent();
  TakeAllMinutes();
  SetDtr(false);
  runtime::Halt(0);
}

void ToggleSysopNext() {
  const bool sysop_next = ExitInfoRecord.Byte(exitinfo::kSysopNext) != 0;
  SetSysopNext(!sysop_next);
  ShowStatusPage(kFirstPageForced);
}

void AddMinute() {
  AdjustTime(1);
  ShowStatusPage(kFirstPage);
}

void TakeMinute() {
  ShowStatusPage(kFirstPage);
  // Exactly one minute is charged now, with its warnings and, at 0 minutes left, the end of
  // the door; a part of a minute already counted is dropped.
  ChargeMinuteNow();
}

void RunSysopCommand(std::uint8_t n) {
  if (n < 1 || n > kSysopCommands) return;
  const ShortText command =
      Trim(ConfigRecord.Text(config::kSysopCommands.Entry(n - 1u, config::kSysopCommandStride)));
  if (command.empty() || command[0] == '?') return;
  // The command's screen starts at the top left, not at the prompt's column, and the door's
  // screen (the prompt it waits at) comes back afterwards on both screens.
  SavedScreen screen = SaveScreen(1, 1, bios::kScreenColumns, bios::kScreenRows);
  DoorClrScr();
  if (command[0] == '#') {
    ShowTextFile(command.Sub(1), kDisplayStopKeys, kDisplayPaged);
  } else {
    DoorWrite(GetLanguageText(kTextRunningCommand) + kLineEnd);
    RunExternal(command);
  }
  RedrawForCaller(screen);
  RestoreScreen(std::move(screen));
}

void StartSysopKeys() {
  SetSysopKey(sysop_key::kAltQ, QuitToBbs);
  SetSysopKey(sysop_key::kAltO, PagingOptions);
  SetSysopKey(sysop_key::kAltS, ChangeSecurity);
  SetSysopKey(sysop_key::kAltG, NoiseBurst);
  SetSysopKey(sysop_key::kAltC, SysopChat);
  SetSysopKey(sysop_key::kAltH, HangUp);
  SetSysopKey(sysop_key::kAltJ, DosShell);
  SetSysopKey(sysop_key::kAltL, LockOut);
  SetSysopKey(sysop_key::kAltN, ToggleSysopNext);
  SetSysopKey(sysop_key::kUp, AddMinute);
  SetSysopKey(sysop_key::kDown, TakeMinute);
  for (std::uint8_t i = 0; i < kSysopCommands; ++i) {
    SetSysopKey(static_cast<std::uint8_t>(sysop_key::kAltF1 + i), kSysopCommandKeys[i]);
  }
  HandlersEnabled = true;
}

void ResetSysopKeys() {
  state = SysopKeysState{};
}
