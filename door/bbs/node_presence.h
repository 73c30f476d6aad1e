// Node presence: the node's activity file and the system's paging state.
//
// UserDoes.<node> (UserDoes.1 for node 1), in the node-files directory, is a one-line text
// saying what the caller on this node is doing; written only on a multi-line system
// (Config.RA offset 1538 not 0) and removed when the door ends. The node-files directory is
// the Config.RA directory at offset 3027 with a backslash added, or BbsSystemDir when that
// field is empty. Every failure on UserDoes.<node> is silent.
//
// PageStat.RA, always in BbsSystemDir, holds the paging state on its first line: 1 use the
// paging hours of Config.RA, 2 paging off, 3 paging on at any hour. A missing or unreadable
// file, or a first line that is no decimal number, means 1. Any other number (0, 4 ... 255,
// the low 8 bits of what the line holds) is treated as 1 as well: the paging hours decide.
//
// On a BBS whose node files are not kept (built-in defaults without a system directory,
// door/records/bbs_config.h: NodeFilesKept) no node file is touched: UserDoes.<node> is neither
// written nor deleted, and the paging state lives in memory for the run, paging on (3) until
// the sysop changes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/short_text.h"

// The paging states of PageStat.RA.
constexpr std::uint8_t kPagingHours = 1;
constexpr std::uint8_t kPagingOff = 2;
constexpr std::uint8_t kPagingOn = 3;

// The longest activity text; a longer one is cut.
constexpr std::size_t kActivityTextLimit = 70;

// The node-files directory, ending in a backslash (or empty: the current directory).
ShortText NodeFilesDir();

// Writes UserDoes.<node> with the text (cut to 70 characters) as its one line, replacing the
// old file; does nothing on a single-line system. On every system the text is also what the
// list of attachable nodes shows (door/bbs/sysop_attach.h).
void WriteNodeActivity(const ShortText& text);
// Deletes UserDoes.<node> (also on a single-line system); a missing file is no error.
void RemoveNodeActivity();

// The paging state from PageStat.RA: the low 8 bits of the number on its first line, or 1.
std::uint8_t ReadPageState();
// Rewrites PageStat.RA with the state. A failure to create or write it is a fatal
// input/output error: the door ends with that runtime error.
void WritePageState(std::uint8_t state);

// Whether the sysop can be paged now: paging off or on as PageStat.RA says, otherwise inside
// today's paging hours. A window with start before end is the time between them, both ends
// excluded; any other (across midnight, or start equal to end) is every time after start or
// before end.
bool SysopAvailable();

// Back to a fresh program: the paging state kept in memory is paging on.
void ResetNodePresence();
