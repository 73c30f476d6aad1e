/*
 * Puts the program back to its freshly started state by calling the modules' own resets in turn.
 * The runtime and platform layers go first, then the door modules that use them. The state itself
 * lives in those modules, so one without a line here would keep its old values.
 */
#include "door/run/door_state.h"

#include "door/bbs/language.h"
#include "door/bbs/node_presence.h"
#include "door/bbs/text_file_display.h"
#include "door/console/status_line.h"
#include "door/console/sysop_keys.h"
#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/output/avatar_filter.h"
#include "door/output/display_codes.h"
#include "door/output/door_device.h"
#include "door/output/local_ansi.h"
#include "door/output/screen_save.h"
#include "door/output/terminal.h"
#include "door/run/bbs_config.h"
#include "door/run/call_refusal.h"
#include "door/run/display_code_actions.h"
#include "door/run/door_run.h"
#include "door/run/drop_file_kind.h"
#include "door/run/drop_files.h"
#include "door/run/exit_info.h"
#include "door/run/sysop_key_table.h"
#include "door/serial/fossil_link.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/dos/dos.h"
#include "util/multitasker.h"
#include "util/runtime.h"

void ResetDoorState() {
  runtime::Reset();
  dos::Reset();
  bios::Reset();
  crt::Reset();
  // Door modules: one line each, in the order of the door's start-up.
  ResetMultitasker();
  // Drops the DoorDelay poll too, so DoorDelay polls nothing until SetDoorDelayPoll installs one
  // again.
  ResetDoorRun();
  ResetBbsConfig();
  ResetDropFiles();
  ResetCallRefusal();
  ResetExitInfo();
  ResetDropFileKind();
  ResetLanguage();
  // Makes no driver call: FossilPort goes back to 255, after which CloseSerial returns without
  // releasing a port.
  ResetFossilLink();
  ResetTerminal();
  ResetDoorDevice();
  ResetAvatarFilter();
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
}
