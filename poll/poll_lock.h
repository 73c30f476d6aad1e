// The poll lock: one node at a time reads, changes and writes the poll's files (VRAAG.DAT,
// its backup, the voter file). It is an exclusive lock on the lock file VRAAG.LCK in the home
// directory, which is never removed, so every node locks the same file.
//
// Any node can use the lock file whatever Unix user it runs as: it is opened for writing where
// the host allows, else for reading only (a VRAAG.LCK left read-only, or rw-r--r-- and owned
// by another user, serves as well, without the holder's record) and
// created readable by every user whatever the umask (dos::OpenLockFile). A link, pipe or
// directory under its name is refused, never followed.
//
// The wait for a lock that another node holds never freezes the node and never sleeps inside
// the file system's lock call (a network file system can wedge under blocking locks): the
// lock is tried without waiting, again after a brief idle pass that starts at
// kPollLockFirstPauseUs and doubles up to kPollLockPauseUs in the wait's first tick and up to
// kPollLockLongestPauseUs after it, so the lock is taken within that pause of the holder
// letting go (a waiting node costs a little CPU, not a tick). Once a tick the door does what its
// key wait does (KeyAvailable): the call watch (carrier, time limit), the sysop's keys and the
// inactivity check run, and carrier loss, the end of the caller's time, SIGTERM and the
// sysop's Alt-Q end the program as they end a key wait; every brief pass serves signals, the
// local screen and the line as an idle pass does. A node that holds the lock is done within
// milliseconds; one that has held it for kPollLockPatience ticks is taken for stuck, and the
// wait gives up (the vote is then not stored).
//
// The holder keeps a short record in the lock file (the generations of VRAAG.DAT,
// poll/poll_generation.h), written in place, so that every node reads it from the same file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/short_text.h"
#include "poll/dos_handle.h"

constexpr std::uint32_t kPollLockPatienceSeconds = 30;
// The same in BIOS ticks (1193180 / 65536 a second): 546.
constexpr std::uint32_t kPollLockPatience = kPollLockPatienceSeconds * 1193180 / 65536;
constexpr char kPollLockName[] = "VRAAG.LCK";
// The pauses between tries, in microseconds.
constexpr std::uint32_t kPollLockFirstPauseUs = 50;
constexpr std::uint32_t kPollLockPauseUs = 1000;
constexpr std::uint32_t kPollLockLongestPauseUs = 4000;

class PollLock {
 public:
  PollLock() = default;
  // Released when the scope is left; a node that dies loses its lock with its process.
  ~PollLock();
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;

  // Waits as described above for the lock on the lock file at path. False when it cannot be
  // had; why says so for the log ("VRAAG.LCK held by another node for 30 seconds"). May end
  // the program.
  bool Take(const ShortText& path, ShortText* why);

  // The short record that the lock's holder keeps in the lock file (poll/poll_generation.h).
  // Empty when the file holds none or cannot be read. REQUIRES: Take succeeded.
  std::string Record();
  // False when the host does not let this node write the lock file (one that is read-only
  // or another user's) or the write failed; the record then stays as it was.
  bool WriteRecord(std::string_view record);

 private:
  DosHandle file_;
  bool held_ = false;
};
