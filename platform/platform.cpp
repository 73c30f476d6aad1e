/*
 * Keeps the installed platform and the two host handlers as process-wide pointers, which Install
 * and the setters replace and the accessors read back.
 */
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

#include "base/runtime.h"

namespace platform {
namespace {
Platform* installed = nullptr;
HostEventHandler host_event_handler = nullptr;
FatalErrorHandler fatal_error_handler = nullptr;

// The runtime's process end: the installed platform's Terminate.
void TerminateInstalled(int exit_code) {
  Current().Terminate(exit_code);
}
}  // namespace

void SetHostEventHandler(HostEventHandler handler) {
  host_event_handler = handler;
}

void DeliverHostEvent(HostEvent event) {
  // Without a handler the event is dropped.
  if (host_event_handler != nullptr) host_event_handler(event);
}

void SetFatalErrorHandler(FatalErrorHandler handler) {
  fatal_error_handler = handler;
}

FatalErrorHandler CurrentFatalErrorHandler() {
  return fatal_error_handler;
}

Platform& Current() {
  if (installed == nullptr) {
    std::fputs("vorlap: no platform installed\n", stderr);
    // The orderly end, Terminate, belongs to the very platform that is missing, so only abort is
    // left.
    std::abort();
  }
  return *installed;
}

bool Installed() {
  return installed != nullptr;
}

void Install(Platform* platform) {
  installed = platform;
  // TerminateInstalled looks the platform up when it is called, so after a second Install the
  // newer one's Terminate runs.
  runtime::SetProcessEnd(TerminateInstalled);
}

}  // namespace platform
