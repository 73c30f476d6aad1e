#include "base/runtime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The start of the program image, provided by the GNU linker; code addresses in runtime
// error lines are offsets from it, so they stay the same from run to run.
extern "C" const char __executable_start[];

namespace runtime {
namespace {
ExitRoutine exit_routine = nullptr;
ProcessEnd process_end = nullptr;
bool exit_started = false;
int error_number = 0;
std::uint32_t error_address = 0;
int exit_code_value = 0;
std::string words_at_end;
}  // namespace

void SayAtEnd(std::string_view line) {
  words_at_end += line;
  words_at_end += '\n';
}

const std::string& WordsAtEnd() {
  return words_at_end;
}

void SetExitRoutine(ExitRoutine routine) {
  exit_routine = routine;
}

void SetProcessEnd(ProcessEnd end) {
  process_end = end;
}

void Halt(int exit_code) {
  if (error_number == 0) exit_code_value = exit_code;
  if (!exit_started) {
    exit_started = true;
    if (exit_routine != nullptr) exit_routine();
  }
  if (process_end != nullptr) process_end(exit_code_value);
  std::fputs(words_at_end.c_str(), stderr);
  std::fputs("vorlap: no process end registered\n", stderr);
  std::abort();  // a process end never returns
}

void RunError(int number, std::uint32_t address) {
  if (error_number == 0) {
    error_number = number;
    error_address = address;
    exit_code_value = number;
  }
  Halt(number);
}

void RunError(int number) {
  RunError(number, CodeAddress(__builtin_return_address(0)));
}

int ErrorNumber() {
  return error_number;
}
std::uint32_t ErrorAddress() {
  return error_address;
}

std::uint32_t CodeAddress(const void* machine_address) {
  auto at = reinterpret_cast<std::uintptr_t>(machine_address);
  auto base = reinterpret_cast<std::uintptr_t>(__executable_start);
  return static_cast<std::uint32_t>(at >= base ? at - base : at);
}

bool ExitRoutineStarted() {
  return exit_started;
}

void Reset() {
  exit_routine = nullptr;
  exit_started = false;
  error_number = 0;
  error_address = 0;
  exit_code_value = 0;
  words_at_end.clear();
}

}  // namespace runtime
