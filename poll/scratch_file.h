// The poll's scratch files (VRAAG.$B$, VRAAG.$N$, VRAAG.$V$): each is written whole and
// flushed to the disk under its scratch name, then takes the place of the file it stands for
// in one atomic step (dos::ReplaceFile). Only the holder of the poll lock uses them, so fixed
// names are safe.
//
// A scratch file is always a new file of the poll's own: whatever is left under its name (by
// a killed run, or planted there) is removed first when it is a plain file or a symbolic link
// (the link itself, never what it points to), and the new file is created exclusively, never
// through a link (dos::CreateNew). Anything else under the name (a directory, a pipe) makes
// the write fail; nothing outside the poll's directory is ever written.
#pragma once

#include <string_view>

#include "base/short_text.h"
#include "platform/dos/dos.h"
#include "poll/dos_handle.h"

// Creates the scratch file at path for writing.
dos::Error CreateScratchFile(const ShortText& path, DosHandle* file);
// Writes bytes as the whole scratch file at path and flushes it to the disk.
dos::Error WriteScratchFile(const ShortText& path, std::string_view bytes);
// Removes a scratch file that is not to be used (a plain file or a link; nothing else).
void RemoveScratchFile(const ShortText& path);
