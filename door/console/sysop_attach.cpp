/*
 * Both entry points pass through Describe, which reads the caller's name afresh from the exit info
 * record and cuts the activity text before the host gets them.
 */
#include "door/console/sysop_attach.h"

#include <string>

#include "door/bbs/node_presence.h"
#include "door/run/activity_log.h"
#include "door/run/door_run.h"
#include "door/run/exit_info.h"
#include "door/run/records.h"
#include "platform/bios/bios.h"

namespace {

void Describe(const ShortText& activity) {
  bios::DescribeCall(ExitInfoRecord.Text(exitinfo::kName).view(),
                     activity.Sub(0, kActivityTextLimit).view());
}

}  // namespace

void OpenSysopAttach(const ShortText& home_dir) {
  if (!DoorOpen) return;
  // Comes before the opening, so name and activity are handed over even when that fails.
  Describe(ShortText(kDoorNodeActivity));
  std::string reason;
  if (!bios::OpenSysopViews(home_dir.view(), NodeNumber, &reason)) {
    WriteLog(ShortText(std::string(kLogNoSysopAttach) + reason));
  }
}

void DescribeNodeActivity(const ShortText& activity) {
  Describe(activity);
}
