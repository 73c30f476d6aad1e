#include "platform/host_platform.h"

namespace platform {
void InstallHostPlatform(const char*) {}
}  // namespace platform
