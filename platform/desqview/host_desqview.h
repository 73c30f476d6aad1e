// DESQview on the Linux host: never present. The installation check answers "absent", so
// the door writes the BIOS video memory and gives up no time slices.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

class HostDesqview : public Desqview {
 public:
  bool Present() override { return false; }
  // Not reached while Present() is false; a buffer of the right size all the same.
  std::uint8_t* WindowBuffer() override { return window_.data(); }
  void GiveUpTimeSlice() override {}

 private:
  std::array<std::uint8_t, 4000> window_{};
};

}  // namespace platform
