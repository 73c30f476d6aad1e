#include "util/runtime.h"

#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

// The start of the program image, provided by the GNU linker; code addresses in runtime
// error lines are offsets from it, so they stay the same from run to run.
extern "C" const char __executable_start[];

namespace runtime {
namespace {
ExitRoutine exit_routine = nullptr;
bool exit_started = false;
int error_number = 0;
std::uint32_t error_address = 0;
int exit_code_value = 0;
}  // namespace

void SetExitRoutine(ExitRoutine routine) { exit_routine = routine; }

void Halt(int exit_code) {
  if (error_number == 0) exit_code_value = exit_code;
  if (!exit_started) {
    exit_started = true;
    if (exit_routine != nullptr) exit_routine();
  }
  platform::Current().Terminate(exit_code_value);
  std::abort();  // Terminate never returns
}

void RunError(int number, std::uint32_t address) {
  if (error_number == 0) {
    error_number = number;
    error_address = address;
    exit_code_value = number;
  }
  Halt(number);
}

void RunError(int number) { RunError(number, CodeAddress(__builtin_return_address(0))); }

int ErrorNumber() { return error_number; }
std::uint32_t ErrorAddress() { return error_address; }

std::uint32_t CodeAddress(const void* return_address) {
  auto at = reinterpret_cast<std::uintptr_t>(return_address);
  auto base = reinterpret_cast<std::uintptr_t>(__executable_start);
  return static_cast<std::uint32_t>(at >= base ? at - base : at);
}

bool ExitRoutineStarted() { return exit_started; }

void Reset() {
  exit_routine = nullptr;
  exit_started = false;
  error_number = 0;
  error_address = 0;
  exit_code_value = 0;
}

}  // namespace runtime
