// The host FOSSIL driver (being built out): answers no function yet.
#include "platform/fossil/host_fossil.h"

namespace platform {
namespace {

class HostFossilDriver final : public FossilDriver {
 public:
  void Interrupt14(FossilRegisters& /*registers*/) override {}
};

}  // namespace

std::unique_ptr<FossilDriver> MakeHostFossilDriver() {
  return std::make_unique<HostFossilDriver>();
}

}  // namespace platform
