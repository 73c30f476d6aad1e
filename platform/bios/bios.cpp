#include "platform/bios/bios.h"

namespace bios {
void Reset() {}
}  // namespace bios
