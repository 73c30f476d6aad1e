// File and path helpers of the poll: cutting a word off a text, making a full directory
// path, finding the program's home directory, testing whether a file exists and deleting
// files by a wildcard name, on the DOS stand-in (drive letters, backslashes, "*" and "?",
// file attributes).
//
// DOS errors come back as values here (platform/dos/dos.h), so there is no pending I/O error
// state for the helpers to clear: a failed deletion in DeleteFiles leaves nothing behind that
// could affect the caller's next file operation.
#pragma once

#include <string_view>

#include "base/short_text.h"
#include "platform/dos/dos.h"

// The file helpers' start-up: switches direct writing to video memory off, so local screen
// output goes through the BIOS until the door start-up sets it from the BBS configuration.
void StartFileHelpers();

// Cuts the first word off the text and returns it. Spaces and tabs in front are removed; the
// word runs up to the first space (a tab does not end it) or the end of the text; the word
// and the one character after it are removed from the text, then the spaces and tabs in
// front of what remains. With upper_case the word's letters a..z are upper-cased (ASCII
// only). The word is empty when the text was empty or blank.
ShortText NextWord(ShortText& text, bool upper_case);

// Makes the path a full path (drive, root-based, "." and ".." resolved, upper-cased) ending
// in a backslash (or a colon).
void ExpandDirectory(ShortText& path);

// The directory named by the environment variable, or when that is unset or empty the
// directory of the program file itself; expanded by ExpandDirectory, at most 79 characters:
// a longer one gets a drive of its own (dos::DosDirectoryOf) and is that drive's root, never
// cut (empty when no drive letter is left).
ShortText HomeDirectory(std::string_view variable);

// True when at least one directory entry of any kind (read-only, hidden, system, volume
// label, directory, archive) matches the name, which may hold wildcards. The name is cut to
// 127 characters; an empty name gives false.
bool FileExists(const ShortText& name);

// Deletes every plain or read-only file matching the name (cut to 79 characters, wildcards
// allowed); hidden and system files and directories are not matched. Stops at the first
// deletion that fails and returns false; true when every match was deleted, also when none
// matched.
bool DeleteFiles(const ShortText& name);

// A file operation that fails after its file opened is fatal: the program ends with a runtime
// error whose number is the DOS error code, at the code address of the caller.
void CheckFileOperation(dos::Error error);

// Reads up to size bytes at the file's position, in as many reads as it takes; fewer come back
// only at the end of the file. A read error is fatal (CheckFileOperation).
std::size_t ReadUpTo(dos::Handle handle, std::uint8_t* data, std::size_t size);
