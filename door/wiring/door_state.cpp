/*
 * Runs a flat, unconditional sequence of resets in three stages: the runtime and platform layers,
 * then the door modules, then the installing of hooks. No state is held here, and nothing passes
 * between the stages except through the modules themselves.
 */
#include "door/wiring/door_state.h"

#include "base/runtime.h"
#include "door/bbs/language.h"
#include "door/bbs/node_presence.h"
#include "door/console/sysop_keys.h"
#include "door/display/text_file_display.h"
#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/input/sysop_key_table.h"
#include "door/output/avatar_filter.h"
#include "door/output/both_screens.h"
#include "door/output/display_codes.h"
#include "door/output/door_device.h"
#include "door/output/local_ansi.h"
#include "door/output/screen_save.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "door/records/bbs_config.h"
#include "door/records/call_refusal.h"
#include "door/records/drop_file_kind.h"
#include "door/records/drop_files.h"
#include "door/records/exit_info.h"
#include "door/serial/fossil_link.h"
#include "door/wiring/display_code_actions.h"
#include "door/wiring/door_run.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/dos/dos.h"
#include "util/multitasker.h"

// A module with door-wide state needs its own line here; without one, its values carry over from
// one test case into the next.
void ResetDoorState() {
  runtime::Reset();
  dos::Reset();
  bios::Reset();
  crt::Reset();
  // Door modules: one line each, in the order of the door's start-up.
  ResetMultitasker();
  ResetDoorRun();
  ResetRunState();
  ResetBbsConfig();
  ResetDropFiles();
  ResetCallRefusal();
  ResetCallerRecord();
  ResetExitInfo();
  ResetDropFileKind();
  ResetLanguage();
  ResetFossilLink();
  ResetBothScreens();
  ResetTerminal();
  ResetDoorDevice();
  ResetAvatarFilter();
  // The one reset that takes an argument: the actions come from the wiring layer and are handed in
  // here, so a plain call without them would not do.
  ResetDisplayCodes(KitDisplayCodeActions());
  ResetLocalAnsi();
  ResetScreenSave();
  ResetKeyboard();
  ResetCallWatch();
  ResetStatusLine();
  ResetSysopKeyTable();
  ResetSysopKeys();
  ResetTextFileDisplay();
  ResetNodePresence();
  // Stays last, since this call installs rather than resets: a module reset placed after it could
  // undo what it has put in place.
  InstallFloorHooks();
}
