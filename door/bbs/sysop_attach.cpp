/*
 * Gives the host the caller's name with an activity text, then asks it to open this node's sysop
 * views, logging the reason if it refuses.
 */
#include "door/bbs/sysop_attach.h"

#include <string>

#include "door/records/activity_log.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/records/run_state.h"
#include "platform/bios/bios.h"

namespace {

// Reads the name afresh on each call, so later changes show.
void Describe(const ShortText& activity) {
  bios::DescribeCall(ExitInfoRecord.Text(exitinfo::kName).view(), activity.view());
}

}  // namespace

void OpenSysopAttach(const ShortText& home_dir) {
  if (!DoorOpen) return;
  Describe(ShortText(kDoorNodeActivity));
  std::string reason;
  if (!bios::OpenSysopViews(home_dir.view(), NodeNumber, &reason)) {
    WriteLog(ShortText(std::string(kLogNoSysopAttach) + reason));
  }
}

void DescribeNodeActivity(const ShortText& activity) {
  Describe(activity);
}
