#include "door/records/call_refusal.h"

#include <iostream>
#include <string>

#include "base/runtime.h"
#include "door/records/activity_log.h"
#include "door/records/run_state.h"

namespace {

// All of the module's state, so that a reset is one assignment.
struct CallRefusalState {
  ShortText CallerRefusalText;
};
CallRefusalState state;

}  // namespace

ShortText& CallerRefusalText = state.CallerRefusalText;

namespace {

// Time for the caller to read the line before the BBS draws its own screen again.
constexpr std::uint16_t kReadingPauseMs = 1000;

}  // namespace

void SayOnStandardError(std::string_view reason) {
  runtime::SayAtEnd("vorlap: " + std::string(reason));
}

void ReportFailure(std::string_view reason) {
  SayOnStandardError(reason);
  // Before the door run is open the log has no name yet, and the line is dropped.
  WriteLogText(reason);
}

void RefuseCall(std::string_view reason) {
  ReportFailure(reason);
  if (DoorOpen && !CallerRefusalText.empty()) {
    std::cout << CallerRefusalText.view() << "\r\n" << std::flush;
    DoorDelay(kReadingPauseMs);
  }
  runtime::Halt(0);
}

std::string CannotReadDropFile(const std::string& host_path, dos::Error error) {
  return "cannot read the drop file " + host_path + ": " + dos::ErrorText(error) + " (error " +
         std::to_string(error) + ")";
}

void ResetCallRefusal() {
  state = CallRefusalState{};
}
