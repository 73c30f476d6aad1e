// The test platform: a deterministic machine for unit tests.
// - A virtual clock (date, time, tick count) that the test sets and advances; every idle
//   pass of the door advances it to the next timer tick, so waits end without real time.
//   In deadline mode a pass moves it on by the ticks the door asked for instead, as the
//   host sleeps until the next moment something can change, stopping early for an event
//   scheduled with At and at the next tick while keys or the caller's bytes wait unread.
// - Scripted local keys (PC key form: a character, or 0 and a scan code).
// - A scripted caller behind the FOSSIL driver: bytes to receive, carrier on and off, a
//   driver that refuses to initialise; every call and every byte sent is recorded.
// - DESQview present (with its own window buffer) or absent.
// - The end of the program turned into a ProgramEnded exception carrying the exit code.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace testing_platform {

// Thrown by Terminate: the program ended with this exit code.
struct ProgramEnded {
  int exit_code;
};

class VirtualClock : public platform::Clock {
 public:
  platform::LocalDateTime Now() override;
  std::uint32_t MillisecondsSinceMidnight() override {
    ++reads;
    return ms_of_day_;
  }

  void Set(int year, int month, int day, int hour, int minute, int second, int hundredths = 0);
  // Moves the clock on, across midnight into the next day too.
  void AdvanceMilliseconds(std::uint64_t ms);
  // Moves the clock to the moment the BIOS tick count next changes.
  void AdvanceToNextTick();
  void AdvanceTicks(std::uint32_t ticks);
  // Ticks counted on from the first day of the calendar, on across midnight (the BIOS count
  // of the day starts again at 0 there): an order of events that holds for days.
  std::uint64_t Moment() const;

  // Readings taken by the door (Now and MillisecondsSinceMidnight), for the benchmarks.
  std::uint64_t reads = 0;

 private:
  int year_ = 2026, month_ = 12, day_ = 22;
  std::uint32_t ms_of_day_ = 12 * 3600 * 1000;
};

class ScriptedTerminal : public platform::LocalTerminal {
 public:
  bool Present() const override { return present; }
  bool KeyWaiting() override { return !keys.empty(); }
  std::uint8_t ReadKey() override;
  void Render(const std::uint8_t* cells, int cursor_column, int cursor_row) override;
  void Bell() override { ++bells; }
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }
  void Shutdown() override { ++shutdowns; }
  // Records what the door asked for; views open when views_refused is empty.
  bool OpenViews(const std::string& home, int node, std::string* reason) override;
  void DescribeCall(std::string_view caller, std::string_view activity) override;

  // Queues keys: ordinary bytes, or use PushExtended for 0 + scan code.
  void Push(std::string_view bytes);
  void PushExtended(std::uint8_t scan_code);

  bool present = false;
  std::deque<std::uint8_t> keys;
  int renders = 0, bells = 0, suspends = 0, resumes = 0, shutdowns = 0;
  std::string views_home;  // the host directory of the last OpenViews
  int views_node = 0;
  std::string views_refused;
  std::string described_caller;
  std::string described_activity;
};

// The scripted caller behind interrupt 14h. Answers functions 01h-06h, 09h, 19h and 1Ah with
// the FOSSIL's published results for a port that is open.
class ScriptedFossil : public platform::FossilDriver {
 public:
  struct Call {
    std::uint8_t function;
    std::uint16_t ax, bx, dx;
  };
  void Interrupt14(platform::FossilRegisters& registers) override;
  void NameLine(std::uint16_t port, std::string_view line) override {
    named_lines[port] = std::string(line);
  }
  bool CallerOnStandardIo() const override { return on_standard_io; }
  bool LineFromCommandLine() const override { return on_standard_io || command_line_line; }
  bool LineNamed(std::uint16_t port) const override {
    return named_ports.count(port) != 0 || (port == 0 && LineFromCommandLine());
  }
  bool ConnectedSocket(std::int64_t descriptor) const override {
    return connected_sockets.count(descriptor) != 0;
  }
  std::string LineProblem() const override { return refuse_init ? line_problem : ""; }

  // What the caller types; delivered one byte per receive.
  void Send(std::string_view bytes);
  bool carrier = true;
  bool refuse_init = false;
  // The reason a refused initialisation gives.
  std::string line_problem;
  // The lines the door named for its ports (NameLine), by port.
  std::map<std::uint16_t, std::string> named_lines;
  // The caller is on standard input and output.
  bool on_standard_io = false;
  // The command line names COM1's line (--connect).
  bool command_line_line = false;
  // Ports (0 = COM1) whose line FOSSIL_COM<n> names.
  std::set<std::uint16_t> named_ports;
  // Descriptors that are connected stream sockets.
  std::set<std::int64_t> connected_sockets;
  bool initialised = false;
  bool dtr = true;
  bool break_on = false;
  int breaks = 0;
  int purges = 0;
  std::deque<std::uint8_t> incoming;
  std::string sent;  // every byte the door transmitted
  std::vector<Call> calls;
  // Bytes the driver still "holds" in its transmit buffer: the transmit-buffer-empty bit is
  // clear while this is not 0; each status call drains one byte.
  int transmit_backlog = 0;
  // The transmit buffer is full: the room-in-buffer bit (13) is clear.
  bool transmit_full = false;
  // 19h (write block) takes at most this many bytes a call; 0: all it is given. Without
  // carrier, or while the buffer is full (transmit_full with a backlog), it takes none.
  std::size_t block_limit = 0;
};

class ScriptedDesqview : public platform::Desqview {
 public:
  bool Present() override { return present; }
  std::uint8_t* WindowBuffer() override { return window.data(); }
  void GiveUpTimeSlice() override { ++time_slices; }

  bool present = false;
  std::array<std::uint8_t, 4000> window{};
  int time_slices = 0;
};

class TestPlatform : public platform::Platform {
 public:
  platform::Clock& clock() override { return clock_; }
  platform::LocalTerminal& terminal() override { return terminal_; }
  platform::FossilDriver& fossil() override { return fossil_; }
  platform::Desqview& desqview() override { return desqview_; }
  using platform::Platform::Idle;
  void Idle(std::uint32_t ticks) override;
  void IdleBriefly(std::uint32_t microseconds) override;
  void Delay(std::uint32_t milliseconds) override;
  [[noreturn]] void Terminate(int exit_code) override;

  // Runs the action at the first idle pass at or after the moment (VirtualClock::Moment); in
  // deadline mode an idle pass stops there.
  void At(std::uint64_t moment, std::function<void()> action);

  VirtualClock& virtual_clock() { return clock_; }
  ScriptedTerminal& keys() { return terminal_; }
  ScriptedFossil& caller() { return fossil_; }
  ScriptedDesqview& dv() { return desqview_; }

  // Runs at every idle pass (after the clock moved), e.g. to let a key arrive at a time.
  std::function<void()> on_idle;
  // An idle pass moves the clock by the ticks asked for (see above), not by one.
  bool deadline_mode = false;
  int idle_passes = 0;
  // Brief idle passes (IdleBriefly), those that reached the next tick included.
  int brief_passes = 0;
  std::uint64_t delayed_ms = 0;
  // Guard against a door loop that never ends in a test: after this many idle passes the
  // platform ends the program with exit code 250.
  int idle_limit = 5'000'000;
  bool terminated = false;
  int exit_code = -1;

 private:
  VirtualClock clock_;
  ScriptedTerminal terminal_;
  ScriptedFossil fossil_;
  ScriptedDesqview desqview_;
  std::multimap<std::uint64_t, std::function<void()>> scheduled_;
  std::uint32_t brief_us_ = 0;  // brief waits' time below a millisecond, not yet on the clock
};

}  // namespace testing_platform
