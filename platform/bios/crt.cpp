#include "platform/bios/crt.h"

namespace crt {
void Reset() {}
}  // namespace crt
