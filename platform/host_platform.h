// The host platform: the real Linux machine behind the platform seam (ncurses terminal,
// FOSSIL ports from FOSSIL_COM<n>, DESQview absent, poll()-based idle wait, process exit).
#pragma once

namespace platform {

// Creates the host platform and installs it. argv0 is the program's own path.
void InstallHostPlatform(const char* argv0);

}  // namespace platform
