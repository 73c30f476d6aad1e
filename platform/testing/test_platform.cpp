/*
 * Simulates the machine in memory, with time moving only when a test or a waiting call moves it. A
 * pass of Idle picks the moment to stop at, steps the virtual clock there, runs the scheduled
 * actions that have come due and last calls on_idle, where a test can feed keys or caller bytes.
 * IdleBriefly saves up microseconds and turns into an Idle pass once they reach a tick, while
 * Delay moves the clock alone.
 */
#include "platform/testing/test_platform.h"

#include <algorithm>
#include <chrono>

namespace testing_platform {
namespace {

constexpr std::uint64_t kMsPerDay = 86'400'000;

// BIOS ticks at a moment of the day: 1193180 / 65536 ticks a second.
std::uint64_t TicksAt(std::uint64_t ms_of_day) {
  // Rounded down: noon, 43'200'000 ms, gives 786520.
  return ms_of_day * 1193180 / 65'536'000;
}

}  // namespace

platform::LocalDateTime VirtualClock::Now() {
  using namespace std::chrono;
  ++reads;
  platform::LocalDateTime t;
  t.year = static_cast<std::uint16_t>(year_);
  t.month = static_cast<std::uint8_t>(month_);
  t.day = static_cast<std::uint8_t>(day_);
  year_month_day ymd{year{year_}, month{static_cast<unsigned>(month_)},
                     day{static_cast<unsigned>(day_)}};
  t.day_of_week = static_cast<std::uint8_t>(weekday{sys_days{ymd}}.c_encoding());
  std::uint32_t ms = ms_of_day_;
  t.hour = static_cast<std::uint8_t>(ms / 3'600'000);
  t.minute = static_cast<std::uint8_t>(ms / 60'000 % 60);
  t.second = static_cast<std::uint8_t>(ms / 1000 % 60);
  t.hundredths = static_cast<std::uint8_t>(ms / 10 % 100);
  return t;
}

void VirtualClock::Set(int year, int month, int day, int hour, int minute, int second,
                       int hundredths) {
  year_ = year;
  month_ = month;
  day_ = day;
  ms_of_day_ =
      static_cast<std::uint32_t>(((hour * 60 + minute) * 60 + second) * 1000 + hundredths * 10);
}

void VirtualClock::AdvanceMilliseconds(std::uint64_t ms) {
  using namespace std::chrono;
  // Midnight carries into the date: 86'399'990 ms plus 20 gives 86'400'010, so one day on and 10
  // ms left; going through sys_days rolls month and year over.
  std::uint64_t total = ms_of_day_ + ms;
  auto days_on = static_cast<int>(total / kMsPerDay);
  ms_of_day_ = static_cast<std::uint32_t>(total % kMsPerDay);
  if (days_on > 0) {
    year_month_day ymd{year{year_}, month{static_cast<unsigned>(month_)},
                       day{static_cast<unsigned>(day_)}};
    year_month_day next{sys_days{ymd} + days{days_on}};
    year_ = static_cast<int>(next.year());
    month_ = static_cast<int>(static_cast<unsigned>(next.month()));
    day_ = static_cast<int>(static_cast<unsigned>(next.day()));
  }
}

void VirtualClock::AdvanceToNextTick() {
  // TicksAt rounds down, so the division below rounds up to land inside the new tick: tick 1 lies
  // at 54.9 ms, and from 0 the clock goes to 55.
  std::uint64_t next_tick = TicksAt(ms_of_day_) + 1;
  // The first millisecond at which the tick count reaches next_tick.
  std::uint64_t at = (next_tick * 65'536'000 + 1193180 - 1) / 1193180;
  if (at <= ms_of_day_) at = ms_of_day_ + 1;
  AdvanceMilliseconds(at >= kMsPerDay ? kMsPerDay - ms_of_day_ : at - ms_of_day_);
}

void VirtualClock::AdvanceTicks(std::uint32_t ticks) {
  for (std::uint32_t i = 0; i < ticks; ++i) AdvanceToNextTick();
}

std::uint64_t VirtualClock::Moment() const {
  using namespace std::chrono;
  constexpr std::uint64_t kTicksPerDay = 1573040;
  const year_month_day ymd{year{year_}, month{static_cast<unsigned>(month_)},
                           day{static_cast<unsigned>(day_)}};
  const auto days =
      static_cast<std::uint64_t>((sys_days{ymd} - sys_days{year{1} / January / 1}).count());
  // The last two milliseconds of a day already give tick 1573040, which would equal the next day's
  // first moment; the cap keeps them in the day's last tick.
  return days * kTicksPerDay + std::min<std::uint64_t>(TicksAt(ms_of_day_), kTicksPerDay - 1);
}

std::uint8_t ScriptedTerminal::ReadKey() {
  if (keys.empty()) return 0;
  std::uint8_t k = keys.front();
  keys.pop_front();
  return k;
}

void ScriptedTerminal::Render(const std::uint8_t*, int, int) {
  ++renders;
}

bool ScriptedTerminal::OpenViews(const std::string& home, int node, std::string* reason) {
  views_home = home;
  views_node = node;
  *reason = views_refused;
  return views_refused.empty();
}

void ScriptedTerminal::DescribeCall(std::string_view caller, std::string_view activity) {
  described_caller = caller;
  described_activity = activity;
}

void ScriptedTerminal::Push(std::string_view bytes) {
  for (char c : bytes) keys.push_back(static_cast<std::uint8_t>(c));
}

void ScriptedTerminal::PushExtended(std::uint8_t scan_code) {
  keys.push_back(0);
  keys.push_back(scan_code);
}

void ScriptedFossil::Send(std::string_view bytes) {
  for (char c : bytes) incoming.push_back(static_cast<std::uint8_t>(c));
}

void ScriptedFossil::Interrupt14(platform::FossilRegisters& r) {
  // Logged before the answer overwrites AX, so the entry shows the request.
  calls.push_back({r.ah(), r.ax, r.bx, r.dx});
  // Asking for the status changes it: with carrier, nothing incoming and a backlog of 2, two calls
  // give 2088h and the third 6088h. Transmitting a byte asks too, and so drains one.
  auto status = [this]() -> std::uint16_t {
    std::uint16_t s = 0x0008;  // AL bit 3 is always set by a FOSSIL
    if (carrier) s |= 0x0080;
    if (!incoming.empty()) s |= 0x0100;
    if (transmit_backlog > 0) {
      --transmit_backlog;
      if (!transmit_full) s |= 0x2000;
    } else {
      s |= 0x6000;
    }
    return s;
  };
  switch (r.function()) {
    case platform::FossilFunction::kTransmitWithWait:
      sent.push_back(static_cast<char>(r.al()));
      r.ax = status();
      break;
    case platform::FossilFunction::kReceiveWithWait:
      // Nothing can arrive during the call, so an empty queue answers 0 at once instead of
      // waiting.
      if (incoming.empty()) {
        r.ax = 0;
      } else {
        r.ax = incoming.front();
        incoming.pop_front();
      }
      break;
    case platform::FossilFunction::kRequestStatus:
      r.ax = status();
      break;
    case platform::FossilFunction::kInitialise:
      if (refuse_init) {
        r.ax = 0;
      } else {
        initialised = true;
        r.ax = 0x1954;
        r.bx = 0x101B;
      }
      break;
    case platform::FossilFunction::kDeinitialise:
      initialised = false;
      break;
    case platform::FossilFunction::kRaiseLowerDtr:
      // Raising DTR again does not bring the carrier back; the test has to set it.
      dtr = r.al() != 0;
      if (!dtr) carrier = false;  // the modem hangs up
      break;
    case platform::FossilFunction::kPurgeOutput:
      ++purges;
      transmit_backlog = 0;
      break;
    case platform::FossilFunction::kWriteBlock: {
      // The count may fall short: 25 bytes with a block_limit of 10 send 10, and AX says so. The
      // backlog does not drain here; status calls or a purge empty it.
      std::size_t taken = r.cx;
      if (!carrier || (transmit_full && transmit_backlog > 0)) taken = 0;
      if (block_limit != 0 && taken > block_limit) taken = block_limit;
      sent.append(reinterpret_cast<const char*>(r.es_di), taken);
      r.ax = static_cast<std::uint16_t>(taken);
      break;
    }
    case platform::FossilFunction::kBreak:
      // Counted where a break starts; a repeated start while one is on adds nothing.
      if (r.al() != 0 && !break_on) ++breaks;
      break_on = r.al() != 0;
      break;
    default:
      break;
  }
}

void TestPlatform::Idle(std::uint32_t ticks) {
  ++idle_passes;
  if (idle_passes > idle_limit) throw ProgramEnded{250};
  // Measured in Moment, which can stand still over one clock step just before midnight, hence the
  // loop below.
  std::uint64_t until = clock_.Moment() + 1;
  if (deadline_mode && ticks > 1 && terminal_.keys.empty() && fossil_.incoming.empty()) {
    until = clock_.Moment() + ticks;
  }
  // At moment 100 with 10 ticks granted, an action at 104 ends the pass there; an overdue one at
  // 95 still lets the clock reach 101.
  if (!scheduled_.empty())
    until = std::min(until, std::max(scheduled_.begin()->first, clock_.Moment() + 1));
  while (clock_.Moment() < until) clock_.AdvanceToNextTick();
  while (!scheduled_.empty() && scheduled_.begin()->first <= clock_.Moment()) {
    // Taken off the list before it runs, so an action may call At itself; one it adds that is
    // already due runs in this same pass.
    auto action = std::move(scheduled_.begin()->second);
    scheduled_.erase(scheduled_.begin());
    action();
  }
  if (on_idle) on_idle();
}

void TestPlatform::IdleBriefly(std::uint32_t microseconds) {
  ++brief_passes;
  brief_us_ += microseconds;
  // Tried on a copy, to learn whether the saved time reaches the next tick. With waits of 400
  // microseconds the third makes 1200, moves the clock 1 ms and leaves 200.
  VirtualClock later = clock_;
  later.AdvanceMilliseconds(brief_us_ / 1000);
  if (later.Moment() == clock_.Moment() && idle_passes <= idle_limit) {
    clock_ = later;
    brief_us_ %= 1000;
    return;
  }
  // A pass that reaches the next tick ends there, as an ordinary idle pass.
  brief_us_ = 0;
  Idle(1);
}

void TestPlatform::At(std::uint64_t moment, std::function<void()> action) {
  scheduled_.emplace(moment, std::move(action));
}

void TestPlatform::Delay(std::uint32_t milliseconds) {
  delayed_ms += milliseconds;
  // Scheduled actions that come due meanwhile wait for the next Idle.
  clock_.AdvanceMilliseconds(milliseconds);
}

void TestPlatform::Terminate(int code) {
  // Both fields are set before the throw, so a test can read them after catching it.
  terminated = true;
  exit_code = code;
  throw ProgramEnded{code};
}

}  // namespace testing_platform
