// The MS-DOS stand-in: the door sees a DOS machine over the host file system.
//
// Paths are DOS texts: an optional drive letter and colon, "\" as separator ("/" accepted
// too), names compared without regard to case. Drive letters map to host directories by the
// environment variables DOS_DRIVE_<X> (DOS_DRIVE_C=/srv/bbs); an unmapped C: is the host root,
// any other unmapped drive is not there (kInvalidDrive).
// The current drive and directory are the host's working directory shown in that form
// (/home/bbs/node2 is C:\HOME\BBS\NODE2 with C: unmapped); when several drives hold it, the
// drive last changed to here wins, else the mapped drive with the longest host directory.
// Every name is resolved component by component, case-insensitively; a new file keeps the
// spelling the door gives it unless a file of that name in another case exists. Reported
// paths are upper case, as DOS reports them. ".." never leaves a drive's directory. Names are
// never cut to 8.3. (Details: dos_paths.cpp.)
//
// Sharing is kept between processes (and between opens of one process) with the host's
// open-file-description locks: every open holds shared locks on four bytes far beyond any
// real file size, meaning "open for reading", "open for writing", "denies reading", "denies
// writing", after probing, inside a gate made of a fifth such byte, that none of the bytes it
// must not meet is held by another open; a hit fails the open with kSharingViolation (32).
// Only byte-range locks, never flock(), are taken on a file opened here, and none is waited
// for inside the host: a gate that stays busy for 2 seconds also answers 32.
// Compatibility mode counts as deny-none. Region locks use the real byte range, which never
// reaches the sharing bytes. (Details: dos_files.cpp.)
//
// Attributes: directory; read-only when the owner write bit is clear (Delete and opens for
// writing refuse it even for root); hidden when the name starts with "."; system for devices,
// pipes and sockets; archive on every plain file. No volume label.
//
// Every failure comes back as a DOS error code (0 is success). Nothing here ends the program.
//
// Errors by operation (beside kInvalidDrive, kPathNotFound for a missing directory on the way
// or a name with characters DOS does not allow, kInvalidHandle for a handle not open here):
//   Open          2 not there, 5 directory/pipe, read-only file for writing, host refusal,
//                 12 bad mode byte, 32 sharing conflict, 4 no descriptors left
//   Create(New)   5 read-only file or directory, 32 sharing conflict, 80 (CreateNew) exists,
//                 also as a symbolic link, whatever it points to; 39 disk full
//   OpenLockFile  5 a directory, device, pipe, socket or symbolic link, or the host refuses
//                 reading it; 3 no such directory; 4 no descriptors left
//   LockWholeFile 33 held through another open (this process's or another's), 1 a file
//                 system that cannot lock
//   Read          5 handle not open for reading, 30 host read error
//   Write         5 handle not open for writing, 39 disk full (with *done = what was
//                 written), 29 host write error
//   Seek          1 bad origin, position before the start or past 4 GB
//   Truncate      5 not open for writing, 39, 29
//   LockRegion    33 region held by another handle or process, 1 zero length
//   Commit/Close  29 host write error, 39 disk full
//   Delete        2 not there, 5 directory or read-only file
//   DeleteEntry   2 not there, 5 directory, device, pipe or socket, or the host refuses
//   Rename        2 source not there, 5 target exists (never replaced), 17 other drive
//   ReplaceFile   2 source not there, 5 source not a plain file (a symbolic link included),
//                 target a directory or (unless asked to replace it) read-only, 17 other
//                 drive, 29 new file could not be flushed
//   Get/SetAttributes  2 not there, 5 attribute this host cannot hold
//   MakeDirectory 5 exists; RemoveDirectory 5 not empty or a root, 16 current directory
//   FindFirst/Next 18 no (more) match, 2 pattern without a name
//   ChangeDirectory 3 not there; GetCurrentDirectory 3 when the working directory is on no
//                 drive; SetCurrentDrive 15
//   Exec          2/3 not there, 5 not a program file or not executable, 11 not runnable
// TextFile answers the runtime's I/O errors after the open: 100 read error, 101 write error,
// 103 not open, 104 not open for reading, 105 not open for writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/short_text.h"
#include "platform/platform.h"

namespace dos {

using Error = std::uint16_t;
constexpr Error kOk = 0;
constexpr Error kInvalidFunction = 1;
constexpr Error kFileNotFound = 2;
constexpr Error kPathNotFound = 3;
constexpr Error kTooManyOpenFiles = 4;
constexpr Error kAccessDenied = 5;
constexpr Error kInvalidHandle = 6;
constexpr Error kNotEnoughMemory = 8;
constexpr Error kInvalidFormat = 11;
constexpr Error kInvalidAccessCode = 12;
constexpr Error kInvalidDrive = 15;
constexpr Error kCurrentDirectory = 16;
constexpr Error kNotSameDevice = 17;
constexpr Error kNoMoreFiles = 18;
constexpr Error kWriteFault = 29;
constexpr Error kReadFault = 30;
constexpr Error kSharingViolation = 32;
constexpr Error kLockViolation = 33;
constexpr Error kDiskFull = 39;
constexpr Error kFileExists = 80;
// The language runtime's I/O errors, used where a read or write fails after an open.
constexpr Error kDiskReadError = 100;
constexpr Error kDiskWriteError = 101;
constexpr Error kFileNotOpen = 103;
constexpr Error kFileNotOpenForInput = 104;
constexpr Error kFileNotOpenForOutput = 105;

// Open mode byte as DOS takes it: bits 0-2 access, bits 4-6 sharing.
constexpr std::uint8_t kAccessRead = 0x00;
constexpr std::uint8_t kAccessWrite = 0x01;
constexpr std::uint8_t kAccessReadWrite = 0x02;
constexpr std::uint8_t kShareCompatibility = 0x00;
constexpr std::uint8_t kShareDenyAll = 0x10;
constexpr std::uint8_t kShareDenyWrite = 0x20;
constexpr std::uint8_t kShareDenyRead = 0x30;
constexpr std::uint8_t kShareDenyNone = 0x40;
// The runtime's normal file mode: read-write, compatibility sharing.
constexpr std::uint8_t kNormalFileMode = 0x02;

// File attributes.
constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kHidden = 0x02;
constexpr std::uint8_t kSystem = 0x04;
constexpr std::uint8_t kVolumeId = 0x08;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kArchive = 0x20;
constexpr std::uint8_t kAnyFile = 0x3F;

using Handle = int;
constexpr Handle kNoHandle = -1;

// ---- Files by handle (int 21h 3Ch..42h) ----
Error Open(const ShortText& path, std::uint8_t mode, Handle* handle);
// Creates or truncates the file, opened read-write with compatibility sharing.
Error Create(const ShortText& path, std::uint8_t attributes, Handle* handle);
// Creates a file that must not exist yet (fails with kFileExists). Never opens or creates
// through a symbolic link: a link of that name, even one pointing nowhere, is a file that
// exists.
Error CreateNew(const ShortText& path, std::uint8_t attributes, Handle* handle);
Error Read(Handle handle, void* buffer, std::size_t count, std::size_t* done);
Error Write(Handle handle, const void* buffer, std::size_t count, std::size_t* done);
// whence: 0 from start, 1 from current, 2 from end. position may be null.
Error Seek(Handle handle, std::int64_t offset, int whence, std::uint32_t* position);
Error FileSize(Handle handle, std::uint32_t* size);
// The whole file that the handle reads, from its start, as the file system holds it now:
// read through a new open of that same file with the caches bypassed where the file system
// can (O_DIRECT), so that a network file system shows what another host wrote last. Stops
// once more than limit bytes are read (bytes then holds more than limit). Not a DOS call.
Error ReadWhole(Handle handle, std::size_t limit, std::string* bytes);
// Which file the handle reads, as it was last changed (not a DOS call: a digest of the host's
// inode number and modification time), so that the poll can tell a file replaced or
// rewritten since from the one it saw before.
Error FileIdentity(Handle handle, std::uint64_t* identity);
// Cuts the file at the current position (a write of 0 bytes in DOS).
Error Truncate(Handle handle);
// Region locks (int 21h 5Ch), honoured by every process using this stand-in. A held region
// fails with kLockViolation; with wait set, only after trying again for up to 30 seconds,
// with short pauses between the tries (never sleeping inside the host's lock call, which a
// network file system may never answer).
Error LockRegion(Handle handle, std::uint32_t offset, std::uint32_t length, bool wait);
Error UnlockRegion(Handle handle, std::uint32_t offset, std::uint32_t length);
// A lock file that cooperating programs take turns on, whatever Unix user each runs as (not
// DOS calls). OpenLockFile opens the file for reading and writing where the host lets this
// user write it (the holder's record, below), else for reading only, so any file the host lets
// this user read will do (a read-only one, or one that another user owns); when it is missing it
// is created, readable by every user whatever the umask (rw-r--r--). Never through a symbolic
// link. No sharing mode: its contents mean nothing. Read refuses the handle (kAccessDenied).
// LockWholeFile takes the lock on the whole file for this open, at once or not at all: it
// never waits, so that the caller can watch the call while it tries again. The lock belongs
// to the open, not to the process: another open of the file, in this process or another, is
// refused until UnlockWholeFile, Close or the end of the process. Not for a file that is
// also opened with Open: a lock file carries flock() locks only, and a file opened with Open
// byte-range locks only, as a file system may map the one onto the other.
Error OpenLockFile(const ShortText& path, Handle* handle);
Error LockWholeFile(Handle handle);
Error UnlockWholeFile(Handle handle);
// The holder of a lock file's lock may keep a short record in it (at most kLockRecordLimit
// bytes), read (as ReadWhole reads) and written whole in place, so that it stays the same
// file for every node.
// WriteLockRecord flushes it to the disk; it answers kAccessDenied when the host does not let
// this user write the file or the file is read-only, and the record stays as it was.
constexpr std::size_t kLockRecordLimit = 1024;
Error ReadLockRecord(Handle handle, std::string* record);
Error WriteLockRecord(Handle handle, std::string_view record);
// From now on every write of this handle goes to the end of the file in one step, whatever
// other processes write meanwhile (the host's append mode). Not a DOS call: shared logs use
// it so that lines from several nodes never mix inside a line.
Error SetAppendOnly(Handle handle);
// Flushes the file to the disk (int 21h 68h, commit).
Error Commit(Handle handle);
Error Close(Handle handle);

// ---- Names ----
Error Delete(const ShortText& path);
// Removes the name of a plain file, whatever its attributes, or of a symbolic link (the link
// itself, never what it points to, which may be missing). Not a DOS call: for a program's own
// scratch names, which must go whatever was left there under them.
Error DeleteEntry(const ShortText& path);
// Fails with kAccessDenied, as DOS does, when the target exists in any case: never replaces.
Error Rename(const ShortText& from, const ShortText& to);
// Makes `from` take the place of `to` in one step (the host's atomic rename, replacing `to`):
// for writing a file whole under a temporary name and then putting it in place, so a crash
// leaves either the old or the new file. Not a DOS call; DOS Rename never replaces. `from`
// must be a plain file, not a symbolic link, so that `to` never becomes one. A read-only `to`
// is refused unless read_only says to replace it: DOS lets a program rename a read-only file
// and create a new one of its name, which kReplace does in one step (the new file is not
// read-only).
enum class ReadOnlyTarget { kRefuse, kReplace };
Error ReplaceFile(const ShortText& from, const ShortText& to,
                  ReadOnlyTarget read_only = ReadOnlyTarget::kRefuse);
Error GetAttributes(const ShortText& path, std::uint8_t* attributes);
Error SetAttributes(const ShortText& path, std::uint8_t attributes);
Error MakeDirectory(const ShortText& path);
Error RemoveDirectory(const ShortText& path);

// ---- Directory search (find first / find next) ----
struct SearchRec {
  std::uint8_t attributes = 0;
  std::uint32_t time = 0;  // DOS packed date and time
  std::uint32_t size = 0;
  BasicShortText<12> name;  // as it stands on the disk (host spelling)
  // Private to the search.
  std::vector<std::string> pending;
  std::string host_directory;
  std::uint8_t mask = 0;
};
// The DOS rules: with mask 0 only plain files (and read-only, archive) match; hidden, system
// and directory entries match only when their bit is in the mask. Wildcards * and ? in the
// last component, matched against the whole host name: "*" and "*.*" match every name, "?"
// one character or nothing at the end of a name's part, "NAME." only names without a dot.
// Host names longer than 12 characters are not listed (a cut name would name another file).
// Entries come in byte order of their names. (Details: dos_search.cpp.)
Error FindFirst(const ShortText& pattern, std::uint8_t mask, SearchRec* rec);
Error FindNext(SearchRec* rec);

// ---- Drives and directories ----
// Current drive: 0 = A:, 2 = C:, ...
std::uint8_t CurrentDrive();
Error SetCurrentDrive(std::uint8_t drive);
// The current directory of drive (0 = current, 1 = A:, 3 = C:) as DOS reports it with the
// drive: "C:\HOME\BBS" (no trailing backslash except for a root: "C:\"). A working
// directory too long for a DOS text gets a drive of its own (DosDirectoryOf) and is reported
// as its root, never cut.
Error GetCurrentDirectory(std::uint8_t drive, ShortText* directory);
// Changes drive and directory ("D:\BBS", "..", "NODE2").
Error ChangeDirectory(const ShortText& path);
// Full path expansion as the runtime's FExpand does it: drive, root-based path, "." and ".."
// resolved, upper-cased.
ShortText ExpandPath(const ShortText& path);

// ---- Process ----
// The environment: the host's, plus COMSPEC (defaulting to $SHELL, else /bin/sh, as a DOS
// path). Empty when not set.
ShortText GetEnv(std::string_view name);
// The same value whole, for a host path of any length (GetEnv cuts at 255 characters).
std::string GetEnvText(std::string_view name);
// All "NAME=value" strings, in the host's order.
std::vector<std::string> Environment();
// The program file's own path as a DOS path (ParamStr(0)).
ShortText ProgramPath();
// Runs a program: the file name is resolved like any DOS name (no PATH search, no shell),
// the command tail is split on blanks into the arguments. The local terminal is handed to
// the child and taken back. exit_code gets the child's exit code.
Error Exec(const ShortText& program, const ShortText& command_tail, int* exit_code);

// ---- Date and time (the host's local time through the platform clock) ----
platform::LocalDateTime Now();

// ---- Host mapping (for the platform layer, tools and tests) ----
// The host path a DOS path names (existing components matched case-insensitively).
std::string HostPath(const ShortText& path);
// The DOS path of a host path, through the drive mappings. A path whose DOS form does not fit
// a DOS text (255 characters) has its directory named by a drive of its own
// (DosDirectoryOf); empty when even that leaves no room, never a path cut short.
ShortText DosPathOf(const std::string& host_path);
// A DOS name, ending in a backslash, of at most `room` characters for a host directory of any
// length (a long home, start directory or drop file directory): its form on the drives when
// that fits, else a drive letter given to the directory itself, the last free one from Z:
// down, which maps it until the mappings are read again (ReloadDriveMappings, Reset). A
// directory that has such a drive keeps it. Empty when there is no room, or no letter left.
ShortText DosDirectoryOf(const std::string& host_directory, std::size_t room);
// The current directory as GetCurrentDirectory reports it, in at most `room` characters: a
// working directory whose form is longer gets a drive of its own as in DosDirectoryOf, and
// is then reported as that drive's root. Empty when that fails.
ShortText ShortCurrentDirectory(std::size_t room);
// Whether the host directory is there and, with writable, lets this process make and remove
// files in it. When not, *reason says why in the host's words ("No such file or directory",
// "Permission denied", "Not a directory").
bool HostDirectoryUsable(const std::string& host_directory, bool writable, std::string* reason);
// A DOS error in the words a Linux sysop knows: "No such file or directory", "Permission
// denied", "No space left on device".
std::string ErrorText(Error error);
// Sets the program file's host path (main passes argv[0]; tests may set it).
void SetProgramHostPath(const std::string& host_path);
// Re-reads the DOS_DRIVE_<X> mappings from the environment (tests change them).
void ReloadDriveMappings();
// Back to the state of a fresh program: drive mappings re-read, no open search state.
void Reset();

// ---- DOS text files: CR LF lines, a lone LF or CR accepted, Ctrl-Z ends the file ----
class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Reset: opens for reading (read access, compatibility sharing).
  Error OpenRead(const ShortText& path);
  // Rewrite: creates or truncates, for writing.
  Error OpenWrite(const ShortText& path);
  // Append: opens an existing file for writing at its end (before a final Ctrl-Z).
  Error OpenAppend(const ShortText& path);
  bool IsOpen() const { return handle_ != kNoHandle; }

  // Asked before every read from the file, with the bytes read from it so far; false stops
  // the reading there, as if the file ended. For a reader that bounds what it takes in and
  // watches something else meanwhile (a line of any length is read in pieces, each asked
  // for). Kept until Close.
  using ReadWatch = std::function<bool(std::uint64_t bytes_read)>;
  void SetReadWatch(ReadWatch watch) { read_watch_ = std::move(watch); }

  // Reads the next line (without its line end) of up to max_length bytes; the rest of a
  // longer line is skipped. At the end of the file the line is empty and Eof() is true.
  Error ReadLine(ShortText* line, std::size_t max_length = 255);
  // True when nothing is left to read (end of the file or a Ctrl-Z).
  bool Eof();

  Error Write(std::string_view text);
  template <std::size_t N>
  Error Write(const BasicShortText<N>& text) {
    return Write(text.view());
  }
  // Writes the text and CR LF.
  Error WriteLine(std::string_view text);
  template <std::size_t N>
  Error WriteLine(const BasicShortText<N>& text) {
    return WriteLine(text.view());
  }
  // Writes out what is buffered and flushes it to the disk.
  Error Commit();
  Error Close();

 private:
  Error Fill();
  Error FlushBuffer();

  Handle handle_ = kNoHandle;
  bool writing_ = false;
  bool at_ctrl_z_ = false;
  std::vector<std::uint8_t> buffer_;
  std::size_t buffer_pos_ = 0;
  std::size_t buffer_end_ = 0;
  bool eof_ = false;
  // A read error met while looking ahead (Eof), answered by the next ReadLine.
  Error pending_error_ = kOk;
  ReadWatch read_watch_;
  std::uint64_t bytes_read_ = 0;
};

}  // namespace dos
