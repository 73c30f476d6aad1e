// The poll lock: one node at a time reads, changes and writes the poll's files (VRAAG.DAT,
// its backup, the voter file). It is an exclusive lock on the lock file VRAAG.LCK in the home
// directory, which is never removed, so every node locks the same file.
//
// Any node can use the lock file whatever Unix user it runs as: it is opened for reading only
// (a VRAAG.LCK left read-only, or rw-r--r-- and owned by another user, serves as well) and
// created readable by every user whatever the umask (dos::OpenLockFile). A link, pipe or
// directory under its name is refused, never followed.
//
// The wait for a lock that another node holds never freezes the node: the lock is tried
// without waiting, and between tries the door does what its key wait does, one idle pass of
// the kit (KeyAvailable, then GiveTimeSlice): the call watch (carrier, time limit), the
// sysop's keys and the inactivity check run, and carrier loss, the end of the caller's time,
// SIGTERM and the sysop's Alt-Q end the program as they end a key wait. A node that holds the
// lock is done within milliseconds; one that has held it for kPollLockPatience ticks is taken
// for stuck, and the wait gives up (the vote is then not stored).
#pragma once

#include <cstdint>

#include "base/short_text.h"
#include "poll/dos_handle.h"

constexpr std::uint32_t kPollLockPatienceSeconds = 30;
// The same in BIOS ticks (1193180 / 65536 a second): 546.
constexpr std::uint32_t kPollLockPatience = kPollLockPatienceSeconds * 1193180 / 65536;
constexpr char kPollLockName[] = "VRAAG.LCK";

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

 private:
  DosHandle file_;
  bool held_ = false;
};
