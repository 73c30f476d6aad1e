// What the display codes do in a door run: the kit's DisplayCodeActions. Colour and cursor
// codes act on both screens through the screen operations (terminal.h); Ctrl-A waits for Enter
// on either keyboard; Ctrl-G rings the caller's bell; Ctrl-W pauses a second while the call
// watch goes on; Ctrl-K X lowers DTR unless the call is local; Ctrl-K ! shows a display file
// (text_file_display.h); Ctrl-X runs a command (external_program.h) with the whole local
// screen kept and cleared around it, when Config.RA (offset 1496) switches the code on; the
// values come from caller_values.h and the language texts.
//
// The kit's unit start-up installs them, and the door's reset puts them back.
#pragma once

#include "door/output/display_codes.h"

DisplayCodeActions KitDisplayCodeActions();

// The kit's Ctrl-X action around another runner than RunExternal (tests and fuzz targets run
// no program): the whole local screen is kept and cleared, run(command) runs, and the screen
// is put back.
void RunCommandKeepingScreen(const ShortText& command, void (*run)(const ShortText& command));
