#include "platform/dos/dos.h"

namespace dos {
void Reset() {}
}  // namespace dos
