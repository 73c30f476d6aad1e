// The program's runtime: the one way the program ends, like Pascal's Halt and RunError.
// Every end passes the exit routine (the kit's DoorShutdown) exactly once, then the platform
// ends the process with the exit code: 0 everywhere except after a runtime error, whose
// number is the exit code. Code that must stop the door calls Halt; it never unwinds by hand.
//
// The runtime sits below the platform: it ends the process through the process end that the
// installed platform registers (platform::Install registers its Terminate).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

using ExitRoutine = void (*)();

// Registers the exit routine (one; a later call replaces it).
void SetExitRoutine(ExitRoutine routine);

// Ends the process with the exit code once the exit routine has run; it does not return.
using ProcessEnd = void (*)(int exit_code);
// Registers the process end (one; a later call replaces it). Without one, Halt aborts.
void SetProcessEnd(ProcessEnd end);

// Ends the program with the exit code. Runs the exit routine first unless it is already
// running; a Halt from inside the exit routine skips the rest of it. After a runtime error
// the exit code stays the error number.
[[noreturn]] void Halt(int exit_code = 0);

// Ends the program with a runtime error: number (a DOS error code for file errors after a
// successful open: 2, 3, 5, 100 read error, 101 write error, ...; 203 out of memory; 200,
// 216 for fatal signals) and code address. The exit routine sees ErrorNumber() != 0.
[[noreturn]] void RunError(int number, std::uint32_t address);
// The same with the caller's code address.
[[noreturn]] void RunError(int number);

// The runtime error being handled, 0 when the program ends normally.
int ErrorNumber();
// Its code address: the offset of the failing code within the program image, split like a
// real-mode address into segment (high 16 bits) and offset (low 16 bits).
std::uint32_t ErrorAddress();
// The code address of a machine address in the program (a return address, a faulting
// instruction), in the form of ErrorAddress.
std::uint32_t CodeAddress(const void* machine_address);

// True once the exit routine has started.
bool ExitRoutineStarted();

// A line for standard error, written by the process end after the exit routine has run and
// the sysop's terminal is given back, so that it stays there to be read (a line written while
// the local screen is drawn would vanish with it). Lines keep their order.
void SayAtEnd(std::string_view line);
// The lines noted for the end, each with its line end ("\n").
const std::string& WordsAtEnd();

// Back to the state of a fresh program (tests). The registered process end belongs to the
// installed platform and stays.
void Reset();

}  // namespace runtime
