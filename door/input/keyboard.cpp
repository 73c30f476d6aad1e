#include "door/input/keyboard.h"

#include <algorithm>
#include <string>

#include "base/runtime.h"
#include "door/bbs/language.h"
#include "door/input/call_watch.h"
#include "door/input/sysop_key_table.h"
#include "door/output/door_device.h"
#include "door/output/status_line.h"
#include "door/records/activity_log.h"
#include "door/records/run_state.h"
#include "door/serial/fossil_link.h"
#include "platform/bios/bios.h"
#include "platform/bios/pc_keys.h"
#include "platform/platform.h"
#include "util/multitasker.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// KeyboardState{}. The names below are its fields.
struct KeyboardState {
  ShortText LocalKeyQueue;
  ShortText RemoteKeyQueue;
  bool LastKeyWasLocal = false;
  InactivityHook InactivityHandler = nullptr;
  bool remote_pair = false;
  bool prompt_reading = false;
  int pending_scan_code = -1;
  bool decoding_caller = false;
};
KeyboardState state;

}  // namespace

ShortText& LocalKeyQueue = state.LocalKeyQueue;
ShortText& RemoteKeyQueue = state.RemoteKeyQueue;
bool& LastKeyWasLocal = state.LastKeyWasLocal;
InactivityHook& InactivityHandler = state.InactivityHandler;

namespace {

// Local scan codes with a meaning of their own (platform/bios/pc_keys.h).
using pc_key::kF1;
using pc_key::kF10;
using pc_key::kF7;
using pc_key::kF8;
using pc_key::kF9;
// F1 to F10 show page scan code - 58, passed as page + 10 so it is drawn even when showing.
constexpr std::uint8_t kFunctionKeyToForcedPage = 48;

// Extended keys that the caller's WordStar control keys and ANSI sequences stand for.
using pc_key::kCtrlLeft;
using pc_key::kCtrlRight;
using pc_key::kDel;
using pc_key::kDown;
using pc_key::kEnd;
using pc_key::kHome;
using pc_key::kIns;
using pc_key::kLeft;
using pc_key::kPgDn;
using pc_key::kPgUp;
using pc_key::kRight;
using pc_key::kUp;

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kDelete = 127;
// A doorway pair's scan code is looked for in this many status calls in a row.
constexpr int kPairTries = 255;
// The second byte of an escape sequence is waited for this many times 10 ms.
constexpr int kEscapeTries = 10;
constexpr std::uint32_t kEscapePauseMs = 10;

// Language texts of the inactivity handler.
constexpr std::uint16_t kTextInactivityTimeout = 66;
constexpr std::uint16_t kTextInactivityWarning = 67;
constexpr std::uint16_t kWarningMinutes = 3;
constexpr std::uint16_t kDisconnectMinutes = 4;
constexpr const char* kBellLineEnd = "\x07\r\n";

// The byte just handed out from RemoteKeyQueue was the 0 of an extended key with its scan
// code still queued: the next byte comes from RemoteKeyQueue too, even if local keys wait.
bool& remote_pair = state.remote_pair;

// A sysop's prompt reads the local keyboard straight (ReadLocalKeyDirect): an input poll run
// meanwhile (from output the watch writes) leaves the local keyboard to the prompt, so the
// keys typed at it never reach the queues.
bool& prompt_reading = state.prompt_reading;
// The scan code behind a 0 that the direct read has taken to look for the quit key, for the
// direct read's next call.
int& pending_scan_code = state.pending_scan_code;

// A caller's sequence is being decoded. The wait inside an escape sequence runs the call
// watch, whose minute warning is output, and output polls the input again: that inner poll
// leaves the caller's bytes alone, so the bytes of one sequence stay together.
bool& decoding_caller = state.decoding_caller;

// Removes and returns the first byte of a queue. REQUIRES: !queue.empty().
std::uint8_t TakeFirst(ShortText& queue) {
  std::uint8_t key = queue[0];
  queue.Erase(0, 1);
  return key;
}

void AppendExtended(ShortText& queue, std::uint8_t scan_code) {
  queue += std::uint8_t{0};
  queue += scan_code;
}

// A local extended key: status pages, sysop key handlers, or a key for the reader.
void TakeLocalExtendedKey(std::uint8_t scan_code) {
  const bool function_key = scan_code >= kF1 && scan_code <= kF10;
  const SysopKey handler = SysopKeyFor(scan_code);
  if ((scan_code >= kF1 && scan_code <= kF7) || scan_code == kF10) {
    // Status pages only.
  } else if (handler != nullptr && HandlersEnabled) {
    RunSysopKeyHandler(handler);
  } else if (scan_code != kF8 && scan_code != kF9) {
    AppendExtended(LocalKeyQueue, scan_code);
  }
  if (function_key) {
    ShowStatusPage(static_cast<std::uint8_t>(scan_code - kFunctionKeyToForcedPage));
  }
}

// Local side of one poll: at most one key from the BIOS keyboard.
void PollLocalKeyboard() {
  if (prompt_reading || !bios::KeyPressed() || LocalKeyQueue.size() >= kKeyQueueLimit) return;
  const std::uint8_t key = bios::ReadKey();
  if (key != 0) {
    LocalKeyQueue += key;
    return;
  }
  TakeLocalExtendedKey(bios::ReadKey());
}

// Fires once a minute of idle ticks has passed since the last check that fired.
void CheckInactivity() {
  if (static_cast<std::uint16_t>(InactivityTicks - InactivityMark) <= kTicksPerMinute) return;
  InactivityMark = InactivityTicks;
  if (InactivityHandler == nullptr) return;
  bool disconnect = false;
  {
    const KitOutputScope warning;
    disconnect = InactivityHandler(static_cast<std::uint16_t>(InactivityTicks / kTicksPerMinute));
  }
  if (!disconnect) return;
  WriteLog(ShortText(kLogInactivity));
  SetDtr(false);
  runtime::Halt(0);
}

// The scan code of a doorway pair: the byte after a 0, if one comes within the status calls.
void DecodeDoorwayPair() {
  for (int i = 0; i < kPairTries; ++i) {
    if (CharWaiting()) {
      AppendExtended(RemoteKeyQueue, ReceiveChar());
      return;
    }
  }
}

// The extended key of an ANSI cursor sequence's final byte; 0 for none.
std::uint8_t CursorKeyFor(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'K':
      return kEnd;
    default:
      return 0;
  }
}

// After ESC: a lone ESC, ESC and another byte, or an ANSI cursor sequence.
void DecodeEscape() {
  platform::Platform& host = platform::Current();
  for (int tries = 0; tries < kEscapeTries && !CharWaiting(); ++tries) host.Delay(kEscapePauseMs);
  if (!CharWaiting()) {
    RemoteKeyQueue += kEscape;
    return;
  }
  const std::uint8_t second = ReceiveChar();
  if (second != '[') {
    RemoteKeyQueue += kEscape;
    RemoteKeyQueue += second;
    return;
  }
  // The final byte may take its time. The wait is watched as every wait is, blocking in the
  // host between tries: the call watch ends the door when the caller is gone or out of time,
  // the inactivity check when nobody types. A key on the local keyboard ends the wait (the
  // ESC and "[" are queued as they came, as line noise is), so that the next poll serves it:
  // a sysop key runs its handler at once, with the caller's input decoded as usual.
  for (;;) {
    CallWatch();
    if (CharWaiting()) break;
    if (bios::KeyPressed()) {
      RemoteKeyQueue += kEscape;
      RemoteKeyQueue += '[';
      return;
    }
    CheckInactivity();
    GiveTimeSliceFor(TicksUntilPollDue());
  }
  const std::uint8_t final_byte = ReceiveChar();
  const std::uint8_t cursor_key = CursorKeyFor(final_byte);
  if (cursor_key != 0) {
    AppendExtended(RemoteKeyQueue, cursor_key);
  } else {
    RemoteKeyQueue += kEscape;
    RemoteKeyQueue += '[';
    RemoteKeyQueue += final_byte;
  }
}

// One byte from the caller, decoded into the key form.
void DecodeCallerByte(std::uint8_t byte) {
  switch (byte) {
    case 0:
      DecodeDoorwayPair();
      return;
    case 1:  // Ctrl-A
      AppendExtended(RemoteKeyQueue, kCtrlLeft);
      return;
    case 3:  // Ctrl-C
      AppendExtended(RemoteKeyQueue, kPgDn);
      return;
    case 6:  // Ctrl-F
      AppendExtended(RemoteKeyQueue, kCtrlRight);
      return;
    case 7:  // Ctrl-G
    case kDelete:
      AppendExtended(RemoteKeyQueue, kDel);
      return;
    case 18:  // Ctrl-R
      AppendExtended(RemoteKeyQueue, kPgUp);
      return;
    case 22:  // Ctrl-V
      AppendExtended(RemoteKeyQueue, kIns);
      return;
    case kEscape:
      DecodeEscape();
      return;
    default:
      RemoteKeyQueue += byte;
      return;
  }
}

// Remote side of one poll: at most one byte from the caller (and the rest of its sequence).
void PollCaller() {
  if (decoding_caller || LocalMode || !CharWaiting() || RemoteKeyQueue.size() >= kKeyQueueLimit) {
    return;
  }
  struct Decoding {
    Decoding() { decoding_caller = true; }
    ~Decoding() { decoding_caller = false; }
  } decoding;
  DecodeCallerByte(ReceiveChar());
}

void WriteWithBell(std::uint16_t text_number) {
  std::string line(GetLanguageText(text_number).view());
  line += kBellLineEnd;
  DoorWrite(line);
}

}  // namespace

bool DefaultInactivityHandler(std::uint16_t minutes) {
  if (minutes == kWarningMinutes) {
    WriteWithBell(kTextInactivityWarning);
  } else if (minutes == kDisconnectMinutes) {
    WriteWithBell(kTextInactivityTimeout);
    WaitSent();
    return true;
  }
  return false;
}

void InstallDefaultInactivityHandler() {
  InactivityHandler = DefaultInactivityHandler;
}

void InstallDefaultHandlers() {
  MinuteHandler = DefaultMinuteHandler;
  InstallDefaultInactivityHandler();
  SetDoorDelayPoll(KeyAvailable, TicksUntilPollDue);
}

bool KeyAvailable() {
  if (!DoorOpen) return bios::KeyPressed();
  CallWatch();
  PollLocalKeyboard();
  PollCaller();
  const bool waiting = !LocalKeyQueue.empty() || !RemoteKeyQueue.empty();
  if (waiting) RestartInactivity();
  CheckInactivity();
  return waiting;
}

std::uint32_t TicksUntilPollDue() {
  if (!DoorOpen) return 1;
  std::uint32_t due = TicksUntilWatchDue();
  if (!SysopChatRunning) {
    // The check fires at the reading where the idle ticks pass a minute since its mark.
    const auto idle = static_cast<std::uint16_t>(InactivityTicks - InactivityMark);
    const std::uint16_t to_fire =
        idle <= kTicksPerMinute ? static_cast<std::uint16_t>(kTicksPerMinute + 1 - idle) : 0;
    due = std::min(due, TicksUntilCounted(to_fire));
  }
  return due;
}

std::uint8_t WaitKey() {
  if (!DoorOpen) return bios::ReadKey();
  while (!KeyAvailable()) GiveTimeSliceFor(TicksUntilPollDue());
  if (!(remote_pair && !RemoteKeyQueue.empty()) && !LocalKeyQueue.empty()) {
    LastKeyWasLocal = true;
    return TakeFirst(LocalKeyQueue);
  }
  remote_pair = false;
  const bool pair_follows = RemoteKeyQueue.size() > 1;
  const std::uint8_t key = TakeFirst(RemoteKeyQueue);
  if (key == 0 && pair_follows) remote_pair = true;
  LastKeyWasLocal = false;
  return key;
}

std::uint8_t ReadLocalKeyDirect() {
  if (!DoorOpen) return bios::ReadKey();
  if (pending_scan_code >= 0) {
    const auto scan_code = static_cast<std::uint8_t>(pending_scan_code);
    pending_scan_code = -1;
    return scan_code;
  }
  {
    struct Reading {
      Reading() : outer(prompt_reading) { prompt_reading = true; }
      ~Reading() { prompt_reading = outer; }
      bool outer;
    } reading;
    for (;;) {
      CallWatch();
      if (bios::KeyReadReady()) break;
      CheckInactivity();
      GiveTimeSliceFor(TicksUntilPollDue());
    }
  }
  // A key typed is activity; the ESC of a keyboard that has gone is not.
  if (bios::KeyPressed()) RestartInactivity();
  const std::uint8_t key = bios::ReadKey();
  if (key == 0 && bios::KeyPressed()) {
    const std::uint8_t scan_code = bios::ReadKey();
    if (scan_code == sysop_key::kAltQ) runtime::Halt(0);
    pending_scan_code = scan_code;
  }
  return key;
}

std::uint8_t ReadAllowedKey(const ShortText& allowed) {
  for (;;) {
    const std::uint8_t key = WaitKey();
    if (key == 0) WaitKey();  // the scan code of an extended key goes with it
    if (allowed.Contains(key)) return key;
  }
}

void FlushInput() {
  while (KeyAvailable()) WaitKey();
}

void PutBackKey(std::uint8_t key) {
  (LastKeyWasLocal ? LocalKeyQueue : RemoteKeyQueue).Insert(0, key);
}

void ResetKeyboard() {
  state = KeyboardState{};
}
