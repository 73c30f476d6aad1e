#include "door/serial/fossil_link.h"

#include <iostream>

#include "base/runtime.h"
#include "door/records/activity_log.h"
#include "door/records/bbs_config.h"
#include "door/records/call_refusal.h"
#include "door/records/exit_info.h"
#include "door/records/run_state.h"
#include "platform/bios/bios.h"
#include "platform/platform.h"
#include "util/multitasker.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// FossilLinkState{}. The names below are its fields.
struct FossilLinkState {
  std::uint16_t FossilPort = kNoPort;
  bool stalled = false;
  std::uint32_t stalled_since = 0;
  bool caller_gone = false;
};
FossilLinkState state;

}  // namespace

std::uint16_t& FossilPort = state.FossilPort;

namespace {

using platform::FossilFunction;
// CX is 16 bits: a longer run goes in several calls.
constexpr std::size_t kLargestBlock = 0xFFFF;

constexpr std::uint16_t kDriverPresent = 0x1954;
constexpr std::uint8_t kBell = 7;
constexpr std::uint32_t kBreakMilliseconds = 250;

// The bound on WaitSent (see the header).
constexpr std::uint64_t kWaitSentBytes = 16384;
constexpr std::uint64_t kBitsPerCharacter = 10;
constexpr std::uint32_t kWaitSentMinimumTicks = 546;  // 30 seconds

// Inside the exit routine a caller who takes nothing is given this long (5 seconds), as the
// driver gives its close: the door is ending and has nothing to watch any more.
constexpr std::uint32_t kStalledCallerClosingTicks = 91;

// Output waits for room and the caller has taken nothing since the tick count stalled_since;
// the time runs on over one wait into the next until room is found.
bool& stalled = state.stalled;
std::uint32_t& stalled_since = state.stalled_since;
// The caller took nothing for the bound while output waited for room: everything for the
// caller is dropped from then on.
bool& caller_gone = state.caller_gone;

bool NoPort() {
  return LocalMode || FossilPort == kNoPort;
}

platform::FossilRegisters Call(FossilFunction function, std::uint8_t al = 0) {
  platform::FossilRegisters r;
  r.set_function(function);
  r.set_al(al);
  r.dx = FossilPort;
  platform::Current().fossil().Interrupt14(r);
  return r;
}

// How many BIOS ticks WaitSent waits without progress.
std::uint32_t WaitSentLimitTicks() {
  std::uint64_t speed = ExitInfoRecord.Word(exitinfo::kBaudRate);
  if (speed == 0) return kWaitSentMinimumTicks;
  // 1.5 x the seconds for the bytes at this speed, at 1193180 / 65536 ticks a second.
  std::uint64_t ticks = kWaitSentBytes * kBitsPerCharacter * 3 * 1193180 / (2 * 65536 * speed);
  return ticks > kWaitSentMinimumTicks ? static_cast<std::uint32_t>(ticks) : kWaitSentMinimumTicks;
}

std::uint32_t TicksSince(std::uint32_t start) {
  return (bios::TickCount() + bios::kTicksPerDay - start) % bios::kTicksPerDay;
}

// The stall clock of the waits for the caller to take output, given whether the transmit
// buffer has room (the caller has taken bytes since it filled). False once the caller has
// taken nothing for the bound: the caller is gone, "Carrier lost." is logged and the line let
// go, and outside the exit routine the program ends.
bool CallerStillTaking(bool room) {
  if (room) {
    stalled = false;
    return true;
  }
  if (!stalled) {
    stalled = true;
    stalled_since = bios::TickCount();
  }
  const bool closing = runtime::ExitRoutineStarted();
  if (TicksSince(stalled_since) < (closing ? kStalledCallerClosingTicks : kStalledCallerTicks)) {
    return true;
  }
  stalled = false;
  caller_gone = true;
  // Ending on the host's request, the log has said what ended the door already.
  if (!(closing && EndRequestedByHost())) WriteLog(ShortText(kLogCarrierLost));
  SetDtr(false);
  if (!closing) runtime::Halt(0);
  return false;
}

}  // namespace

void OpenSerial() {
  if (LocalMode || ExitInfoRecord.Text(exitinfo::kName).empty()) return;
  FossilPort = static_cast<std::uint16_t>(ComPortNumber - 1);
  if (FossilPort == kNoPort) return;
  platform::FossilDriver& driver = platform::Current().fossil();
  // The line the drop file names (DOOR32.SYS's socket), where no other is given.
  if (!DropFileLine.empty()) driver.NameLine(FossilPort, DropFileLine.view());
  platform::FossilRegisters r;
  r.set_function(FossilFunction::kInitialise);
  r.bx = 0;  // no control-C flag
  r.dx = FossilPort;
  driver.Interrupt14(r);
  if (r.ax != kDriverPresent) {
    // Why, when the driver knows: for the sysop on the local screen and in the log.
    if (const std::string problem = driver.LineProblem(); !problem.empty()) {
      std::cout << "\xFE " << problem << "\r\n";
      ReportFailure(problem);
    } else {
      ReportFailure("no line to the caller: the FOSSIL driver cannot open COM" +
                    std::to_string(ComPortNumber));
    }
    std::cout << "Unable to initialize fossil driver!!"
              << "\r\n";
    std::cout << static_cast<char>(kBell) << static_cast<char>(kBell) << static_cast<char>(kBell);
    std::cout.flush();
    runtime::Halt(0);
  }
}

void CloseSerial() {
  if (NoPort()) return;
  Call(FossilFunction::kDeinitialise);
}

void TransmitChar(std::uint8_t character) {
  if (NoPort()) return;
  Call(FossilFunction::kTransmitWithWait, character);
}

std::size_t TransmitBlock(const std::uint8_t* characters, std::size_t count) {
  if (NoPort() || caller_gone) return count;
  platform::FossilRegisters r;
  r.set_function(FossilFunction::kWriteBlock);
  r.cx = static_cast<std::uint16_t>(count < kLargestBlock ? count : kLargestBlock);
  r.dx = FossilPort;
  r.es_di = characters;
  platform::Current().fossil().Interrupt14(r);
  return r.ax < r.cx ? r.ax : r.cx;
}

std::uint8_t ReceiveChar() {
  if (NoPort()) return 0;
  return Call(FossilFunction::kReceiveWithWait).al();
}

std::uint16_t LineStatus() {
  if (NoPort()) return 0;
  return Call(FossilFunction::kRequestStatus).ax;
}

bool CharWaiting() {
  return (LineStatus() & kDataWaiting) != 0;
}

bool CarrierPresent() {
  return (LineStatus() & kCarrierDetect) != 0;
}

bool WaitTransmitRoom(TransmitWaitPoll poll) {
  if (NoPort() || caller_gone) return false;
  for (;;) {
    // Once the program is ending, the exit routine must not be cut short by the poll.
    if (poll != nullptr && !runtime::ExitRoutineStarted()) poll();
    const std::uint16_t status = LineStatus();
    if ((status & kCarrierDetect) == 0) return false;
    const bool room = (status & kTransmitRoom) != 0;
    if (!CallerStillTaking(room)) return false;
    if (room) return true;
    GiveTimeSlice();
  }
}

void WaitSent() {
  if (NoPort() || caller_gone) return;
  const std::uint32_t limit = WaitSentLimitTicks();
  std::uint32_t since = bios::TickCount();
  bool had_room = true;
  for (;;) {
    std::uint16_t status = LineStatus();
    if ((status & (kTransmitEmpty | kCarrierDetect)) != kCarrierDetect) return;
    bool room = (status & kTransmitRoom) != 0;
    if (!CallerStillTaking(room)) return;
    if (room && !had_room) since = bios::TickCount();
    had_room = room;
    if (TicksSince(since) >= limit) return;
    platform::Current().Idle();
  }
}

void PurgeOutput() {
  if (NoPort()) return;
  Call(FossilFunction::kPurgeOutput);
  if (ModemRecord.Byte(modem::kBreakOnPurge) != 0) {
    Call(FossilFunction::kBreak, 1);
    platform::Current().Delay(kBreakMilliseconds);
    Call(FossilFunction::kBreak, 0);
    platform::Current().Delay(kBreakMilliseconds);
  }
}

void SetDtr(bool on) {
  if (NoPort()) return;
  Call(FossilFunction::kRaiseLowerDtr, on ? 1 : 0);
}

void ResetFossilLink() {
  state = FossilLinkState{};
}
