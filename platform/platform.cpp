#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
Platform* installed = nullptr;
}  // namespace

Platform& Current() {
  if (installed == nullptr) {
    std::fputs("vorlap: no platform installed\n", stderr);
    std::abort();
  }
  return *installed;
}

bool Installed() { return installed != nullptr; }

void Install(Platform* platform) { installed = platform; }

}  // namespace platform
