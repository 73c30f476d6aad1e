#include "door/input/sysop_key_table.h"

#include "base/short_text.h"
#include "door/output/door_device.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// SysopKeyTableState{}. The names below are its fields.
struct SysopKeyTableState {
  bool HandlersEnabled = true;
  std::array<SysopKey, kSysopKeySlots> SysopKeyTable{};
};
SysopKeyTableState state;

}  // namespace

bool& HandlersEnabled = state.HandlersEnabled;

std::array<SysopKey, kSysopKeySlots>& SysopKeyTable = state.SysopKeyTable;

SysopKey SysopKeyFor(std::uint8_t scan_code) {
  return scan_code < kSysopKeySlots ? SysopKeyTable[scan_code] : nullptr;
}

void SetSysopKey(std::uint8_t scan_code, SysopKey handler) {
  if (scan_code < kSysopKeySlots) SysopKeyTable[scan_code] = handler;
}

void ClearSysopKeyTable() {
  SysopKeyTable.fill(nullptr);
}

void RunSysopKeyHandler(SysopKey handler) {
  HandlersEnabled = false;
  const ShortText kept_stop_keys = SuspendStopKeys();
  {
    const KitOutputScope message;
    handler();
  }
  ResumeStopKeys(kept_stop_keys);
  HandlersEnabled = true;
}

void ResetSysopKeyTable() {
  state = SysopKeyTableState{};
}
