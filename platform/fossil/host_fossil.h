// The host FOSSIL driver: the ports behind FOSSIL port n are named by FOSSIL_COM<n+1>
// (a tty path, telnet:FD, raw:FD; unset: /dev/ttyS<n>).
#pragma once

#include <memory>

#include "platform/platform.h"

namespace platform {

std::unique_ptr<FossilDriver> MakeHostFossilDriver();

}  // namespace platform
