// Bringing the caller's screen back to a saved local screen. A screen restore (door/output/
// screen_save.h) puts back the local screen only; after the sysop's chat the caller's
// terminal shows the chat, so the saved picture is sent to the caller as well, before the
// local screen is restored:
//   - the rows that were the door's (1 to 23 while a status page showed, else 1 to 25;
//     the status rows are the sysop's alone), each row up to its last visible cell in the
//     cells' colours, the rest of the row cleared; the cursor and the colour then as saved;
//   - a plain-text caller's terminal can only go on writing: the rows from the top to the
//     cursor's are written again under what it shows, each without its trailing blanks, the
//     cursor's row up to the cursor.
// No row is redrawn past column 79: writing column 80 moves many a caller's terminal to the
// next row (and scrolls it at the bottom), which the door's own screens avoid as well.
// Cells that hold a control character (0 to 31, 127) are sent as blanks: the caller's
// terminal would act on them, not show them.
//
// REQUIRES: the screen is a save of the whole screen (1, 1, 80, 25); another block sends
// nothing. The local screen's cursor is moved along (the restore puts it back).
#pragma once

#include "door/output/screen_save.h"

void RedrawForCaller(const SavedScreen& screen);
