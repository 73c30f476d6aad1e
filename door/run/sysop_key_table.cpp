/*
 * Keeps handlers in a global array indexed directly by scan code, bounds-checked on lookup and
 * store.
 */
#include "door/run/sysop_key_table.h"

// Null before any dynamic initialiser runs, so handlers set early survive.
std::array<SysopKey, kSysopKeySlots> SysopKeyTable{};

SysopKey SysopKeyFor(std::uint8_t scan_code) {
  return scan_code < kSysopKeySlots ? SysopKeyTable[scan_code] : nullptr;
}

void SetSysopKey(std::uint8_t scan_code, SysopKey handler) {
  if (scan_code < kSysopKeySlots) SysopKeyTable[scan_code] = handler;
}

void ClearSysopKeyTable() {
  SysopKeyTable.fill(nullptr);
}

void ResetSysopKeyTable() {
  SysopKeyTable.fill(nullptr);
}
