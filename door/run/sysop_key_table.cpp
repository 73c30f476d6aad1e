#include "door/run/sysop_key_table.h"

std::array<SysopKey, kSysopKeySlots> SysopKeyTable{};

namespace {

struct KitKey {
  std::uint8_t scan_code;
  SysopKey handler;
};

// The kit's sysop keys and their handlers (the sysop console, door/console/sysop_keys). A
// slot whose handler is not in the kit yet stays empty, so the key reaches the door's reader.
constexpr KitKey kKitKeys[] = {
    {sysop_key::kAltQ, nullptr},       // quit to the BBS
    {sysop_key::kAltO, nullptr},       // paging options
    {sysop_key::kAltS, nullptr},       // change security
    {sysop_key::kAltG, nullptr},       // noise burst
    {sysop_key::kAltH, nullptr},       // hang up
    {sysop_key::kAltJ, nullptr},       // DOS shell
    {sysop_key::kAltL, nullptr},       // lock out
    {sysop_key::kAltN, nullptr},       // sysop next
    {sysop_key::kUp, nullptr},         // add a minute
    {sysop_key::kDown, nullptr},       // take a minute
    {sysop_key::kAltF1 + 0, nullptr},  // sysop command 1
    {sysop_key::kAltF1 + 1, nullptr},  // sysop command 2
    {sysop_key::kAltF1 + 2, nullptr},  // sysop command 3
    {sysop_key::kAltF1 + 3, nullptr},  // sysop command 4
    {sysop_key::kAltF1 + 4, nullptr},  // sysop command 5
    {sysop_key::kAltF1 + 5, nullptr},  // sysop command 6
    {sysop_key::kAltF1 + 6, nullptr},  // sysop command 7
    {sysop_key::kAltF1 + 7, nullptr},  // sysop command 8
    {sysop_key::kAltF1 + 8, nullptr},  // sysop command 9
    {sysop_key::kAltF10, nullptr},     // sysop command 10
};

}  // namespace

SysopKey SysopKeyFor(std::uint8_t scan_code) {
  return scan_code < kSysopKeySlots ? SysopKeyTable[scan_code] : nullptr;
}

void SetSysopKey(std::uint8_t scan_code, SysopKey handler) {
  if (scan_code < kSysopKeySlots) SysopKeyTable[scan_code] = handler;
}

void InstallSysopKeyTable() {
  SysopKeyTable.fill(nullptr);
  for (const KitKey& key : kKitKeys) SetSysopKey(key.scan_code, key.handler);
}

void ResetSysopKeyTable() {
  SysopKeyTable.fill(nullptr);
}
