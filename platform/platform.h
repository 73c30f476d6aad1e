// The platform seam: everything the door needs from the machine that is not plain file I/O.
// Under MS-DOS these were the PC's clock, keyboard, screen and speaker, the FOSSIL driver on
// interrupt 14h and DESQview; here one Platform object stands in for all of them. The host
// platform (the real Linux machine) is installed by the vorlap program; tests install the
// test platform (virtual clock, scripted keys and caller). Door code reaches the platform
// only through the BIOS, DOS, FOSSIL and DESQview stand-ins built on this seam.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Local date and time as DOS reports them.
struct LocalDateTime {
  std::uint16_t year = 1980;
  std::uint8_t month = 1;        // 1..12
  std::uint8_t day = 1;          // 1..31
  std::uint8_t day_of_week = 2;  // 0 = Sunday
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
};

// The machine's clock: local wall-clock time with hundredths.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() = 0;
  // Milliseconds since local midnight (0 .. 86'399'999); the BIOS tick count derives from it.
  virtual std::uint32_t MillisecondsSinceMidnight() = 0;
};

// The sysop's terminal behind the BIOS keyboard, screen and speaker.
class LocalTerminal {
 public:
  virtual ~LocalTerminal() = default;
  // True when a view of the screen is there (keys can arrive, the screen is shown): the
  // node's own terminal or a sysop attached from elsewhere.
  virtual bool Present() const = 0;
  // True when the node's own terminal shows the screen (attached views leave with the
  // program; the host's own output stays).
  virtual bool TerminalPresent() const { return Present(); }
  // Non-blocking: a byte of the PC key form is waiting.
  virtual bool KeyWaiting() = 0;
  // The next byte of the PC key form: a character code, or 0 followed (next call) by the PC
  // scan code of a function, cursor or Alt key. REQUIRES: KeyWaiting().
  virtual std::uint8_t ReadKey() = 0;
  // Shows the 80 x 25 cells (4000 bytes: character, attribute) and the cursor. The host
  // redraws only the cells that changed since the last call.
  virtual void Render(const std::uint8_t* cells, int cursor_column, int cursor_row) = 0;
  virtual void Bell() = 0;
  // Hands the terminal to a child program (Exec) and takes it back afterwards.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // Gives the terminal back in a sane state for good (program end, fatal signal).
  virtual void Shutdown() = 0;
  // Descriptor the idle wait watches for keys, or -1.
  virtual int InputDescriptor() const { return -1; }
  // Sysops attached from elsewhere: further views of the same screen and keyboard, taken for
  // the node at a place under the host directory home (the host: the attach socket
  // <home>/run/node<N>.sock). False, with the reason for the sysop, when they cannot be had;
  // the door goes on without them. Default: none.
  virtual bool OpenViews(const std::string& home, int node, std::string* reason) {
    (void)home;
    (void)node;
    *reason = "this platform takes no attached views";
    return false;
  }
  // What a list of the running nodes shows of this one: the caller's name and what the
  // caller is doing (code page 437).
  virtual void DescribeCall(std::string_view caller, std::string_view activity) {
    (void)caller;
    (void)activity;
  }
};

// The FOSSIL functions the door calls: AH of an interrupt 14h call. The door's calls
// (door/serial/fossil_link.h) and every driver's answer use these names.
enum class FossilFunction : std::uint8_t {
  kTransmitWithWait = 0x01,  // AL sent; AX the line status
  kReceiveWithWait = 0x02,   // AL the byte received
  kRequestStatus = 0x03,     // AX the line status
  kInitialise = 0x04,        // AX 1954h when the port opens
  kDeinitialise = 0x05,
  kRaiseLowerDtr = 0x06,  // AL 1 raises DTR, 0 lowers it
  kPurgeOutput = 0x09,
  kWriteBlock = 0x19,  // CX bytes at ES:DI; AX the count taken
  kBreak = 0x1A,       // AL 1 starts a break, 0 ends it
};

// The registers of an interrupt 14h (FOSSIL) call that the door uses.
struct FossilRegisters {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  // ES:DI: the caller's buffer of a block call (19h write block: CX bytes to send).
  const std::uint8_t* es_di = nullptr;
  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  FossilFunction function() const { return static_cast<FossilFunction>(ah()); }
  void set_function(FossilFunction f) { set_ah(static_cast<std::uint8_t>(f)); }
};

// A FOSSIL driver answering interrupt 14h.
class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  virtual void Interrupt14(FossilRegisters& registers) = 0;
  // Moves queued output to the host without blocking (called from the idle wait).
  virtual void Pump() {}
  // Descriptor of the open port for the idle wait, or -1; wants_write is set when queued
  // output waits for the host to take it.
  virtual int PollDescriptor(bool* wants_write) const {
    *wants_write = false;
    return -1;
  }
  // Where queued output waits for room when that is another descriptor than PollDescriptor's
  // (the caller on standard output beside standard input); -1 when it is the same one.
  virtual int OutputDescriptor() const { return -1; }
  // Bytes from the caller, or the loss of the line, wait in the driver for the door to see
  // them (already taken from the host, so no descriptor shows them): the idle wait does not
  // sleep past the next tick.
  virtual bool InputWaiting() const { return false; }
  // The line can change in a way no descriptor shows (carrier detect on a serial line with
  // modem lines): the idle wait ends at least this often, in milliseconds, so the door looks
  // at the line. 0 when every change of the line wakes the idle wait.
  virtual int LineCheckIntervalMs() const { return 0; }
  // Output handed to the host may still be in the host's queue for the line, which no
  // descriptor shows going: the idle wait ends after this many microseconds at most, so a
  // wait for sent output sees it gone soon after it has. 0 when nothing is held (or the
  // driver has given up looking soon). Asked once per idle pass, before it blocks.
  virtual std::uint32_t SentRecheckMicroseconds() { return 0; }

  // The line that the BBS's drop file names for port n, in the form of FOSSIL_COM<n+1>
  // ("telnet:5" for an inherited socket), for the next 04h on that port. The variable, when
  // it is set, and a caller on standard input and output win over it. "" takes it back. A
  // telnet line named so is the BBS's telnet connection, negotiated by the BBS already: the
  // driver offers and answers no options on it (IAC is still escaped and taken out).
  virtual void NameLine(std::uint16_t /*port*/, std::string_view /*line*/) {}
  // The caller is on standard input and output: port 0 is that line, whatever names another.
  virtual bool CallerOnStandardIo() const { return false; }
  // Port 0's line is named by the program's command line (--stdio, --connect): it is the
  // caller's, whatever the drop file says.
  virtual bool LineFromCommandLine() const { return false; }
  // A line is named for port n outside the drop file (the command line for port 0, the
  // variable FOSSIL_COM<n+1>), so that 04h does not fall back to a default device.
  virtual bool LineNamed(std::uint16_t /*port*/) const { return false; }
  // The descriptor is open and an inherited, connected stream socket (a drop file's handle).
  virtual bool ConnectedSocket(std::int64_t /*descriptor*/) const { return false; }
  // Why the last 04h failed, as one line for the sysop; "" when it did not or nothing is
  // known.
  virtual std::string LineProblem() const { return {}; }
};

// The DESQview multitasker.
class Desqview {
 public:
  virtual ~Desqview() = default;
  // The installation check (int 21h AX=2B01h CX=4445h DX=5351h): AL != FFh means present.
  virtual bool Present() = 0;
  // The window's own 80 x 25 screen buffer (int 10h AH=FEh). REQUIRES: Present().
  virtual std::uint8_t* WindowBuffer() = 0;
  // Give up the rest of the time slice (int 15h AX=1000h).
  virtual void GiveUpTimeSlice() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Clock& clock() = 0;
  virtual LocalTerminal& terminal() = 0;
  virtual FossilDriver& fossil() = 0;
  virtual Desqview& desqview() = 0;

  // One idle pass: renders the local screen when it changed, then blocks until a local key
  // or a byte from the caller arrives, queued output can move, a signal or an attached view
  // needs serving, or the BIOS tick count has moved on `ticks` times from now (0 counts as
  // 1; a move across midnight, to 0, counts as one). A wait passes more than one tick only
  // when it knows that nothing but input can change before then (util/multitasker.h
  // GiveTimeSliceFor). While keys or the caller's bytes wait unread in the platform, the
  // pass ends at the next tick whatever was asked, as does a line whose changes wake no
  // descriptor (FossilDriver::LineCheckIntervalMs) at that interval. Never spins. The test
  // platform advances its clock to the next tick (or, in its deadline mode, by the ticks
  // asked).
  virtual void Idle(std::uint32_t ticks) = 0;
  // One idle pass until the next tick at most.
  void Idle() { Idle(1); }
  // One idle pass of `microseconds` at most (never past the next tick), for a wait that
  // tries something again that soon (the poll lock): served as Idle serves. The test
  // platform advances its clock by the time asked; a pass that reaches the next tick counts
  // as one of its idle passes.
  virtual void IdleBriefly(std::uint32_t microseconds) {
    (void)microseconds;
    Idle(1);
  }
  // A plain delay of ms milliseconds (the Crt unit's Delay), during which nothing is served.
  virtual void Delay(std::uint32_t milliseconds) = 0;
  // A remote call with no line open to the caller, as the door ends: the local terminal may
  // be the caller's own (a BBS that put the caller on standard input and output without
  // saying so), and standard error with it. The host then keeps what the door has to tell
  // the sysop off standard error when that may be the caller's line
  // (platform/host_platform.h). Default: nothing.
  virtual void CallerMayBeOnTerminal() {}
  // Ends the process with the exit code. The exit routine has already run (base/runtime.h
  // Halt is the only caller, through the process end that Install registers). The test
  // platform throws ProgramEnded instead.
  [[noreturn]] virtual void Terminate(int exit_code) = 0;
};

// Events from the host that the door must act on, delivered outside any signal handler (from
// the idle wait or a delay): SIGTERM asks the program to end; SIGHUP means the sysop's local
// terminal has gone.
enum class HostEvent { kTerminateRequested, kLocalTerminalGone };
using HostEventHandler = void (*)(HostEvent event);
void SetHostEventHandler(HostEventHandler handler);
// Platform implementations call this; it runs the handler (which may end the program).
void DeliverHostEvent(HostEvent event);

// A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE) becomes a runtime error: the host calls
// this handler from its signal handler with the runtime error number (216 for a protection
// fault, 200 for a division fault) and the address of the faulting instruction as the host
// reports it (the faulting data address where the host names no instruction). The handler
// turns it into the program's code address.
using FatalErrorHandler = void (*)(int error_number, const void* faulting_code);
void SetFatalErrorHandler(FatalErrorHandler handler);
FatalErrorHandler CurrentFatalErrorHandler();

// The installed platform. REQUIRES: Install() was called (the program's main or a test
// fixture does it first thing). Install also makes the platform's Terminate the runtime's
// process end (base/runtime.h).
Platform& Current();
bool Installed();
void Install(Platform* platform);

}  // namespace platform
