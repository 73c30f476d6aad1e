/*
 * Exercises the DOS-style file calls against real host files: handles and seeks, sharing modes,
 * region and whole-file locks, read-only attributes, links and a full disk. The tests work on
 * files in the fixture's directory, then compare the returned DOS error with what the host file
 * holds afterwards. Conflicts are provoked by a second open in the same process or by a forked
 * child, whose DOS error comes back as an int. Handles are closed in a deliberate order, because
 * an open that is still held changes what the next open or lock may do.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/testing/door_fixture.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_test_support.h"

namespace {

using dos_testing::InChild;
using dos_testing::ScopedEnv;

constexpr std::uint8_t kRead = dos::kAccessRead;
constexpr std::uint8_t kWrite = dos::kAccessWrite;
constexpr std::uint8_t kReadWrite = dos::kAccessReadWrite;

class DosFilesTest : public DoorFixture {
 protected:
  // Makes one read of at most 256 bytes from the handle's current position, so the result depends
  // on earlier seeks and a longer file comes back cut. The read advances the position.
  std::string ReadAll(dos::Handle handle) {
    char buffer[256];
    std::size_t done = 0;
    EXPECT_EQ(dos::Read(handle, buffer, sizeof buffer, &done), dos::kOk);
    return std::string(buffer, done);
  }
};

TEST_F(DosFilesTest, ReadWriteSeekSizeAndTruncate) {
  dos::Handle handle;
  ASSERT_EQ(dos::Create("DATA.BIN", 0, &handle), dos::kOk);
  std::size_t done = 0;
  ASSERT_EQ(dos::Write(handle, "hello world", 11, &done), dos::kOk);
  EXPECT_EQ(done, 11u);
  std::uint32_t position = 0;
  // Origin 2 counts from the end: 11 - 5 = 6, where "world" starts.
  ASSERT_EQ(dos::Seek(handle, -5, 2, &position), dos::kOk);
  EXPECT_EQ(position, 6u);
  EXPECT_EQ(ReadAll(handle), "world");
  // Truncate cuts at the current position, so this seek decides the new size of 5. A null position
  // pointer is accepted when the caller does not need the result.
  ASSERT_EQ(dos::Seek(handle, 5, 0, nullptr), dos::kOk);
  ASSERT_EQ(dos::Truncate(handle), dos::kOk);
  std::uint32_t size = 0;
  ASSERT_EQ(dos::FileSize(handle, &size), dos::kOk);
  EXPECT_EQ(size, 5u);
  // Refused seeks leave the position alone.
  EXPECT_EQ(dos::Seek(handle, -1, 0, &position), dos::kInvalidFunction);
  // Origins run from 0 to 2, so 3 is refused.
  EXPECT_EQ(dos::Seek(handle, 0, 3, &position), dos::kInvalidFunction);
  // One past the largest offset that fits in 32 bits.
  EXPECT_EQ(dos::Seek(handle, 0x100000000ll, 0, &position), dos::kInvalidFunction);
  // Relative to the current position, which is still 5 after the truncate and the three refused
  // seeks: 5 - 2 = 3.
  ASSERT_EQ(dos::Seek(handle, -2, 1, &position), dos::kOk);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(dos::Commit(handle), dos::kOk);
  EXPECT_EQ(dos::Close(handle), dos::kOk);
  EXPECT_EQ(ReadFile("DATA.BIN"), "hello");

  // The variable still holds the closed handle's number. The handle is judged even when there is
  // nothing to read, so a zero-length read reports it as well.
  EXPECT_EQ(dos::Read(handle, nullptr, 0, &done), dos::kInvalidHandle);
  EXPECT_EQ(dos::Close(handle), dos::kInvalidHandle);
  EXPECT_EQ(dos::Close(dos::kNoHandle), dos::kInvalidHandle);
  EXPECT_EQ(dos::Close(0), dos::kInvalidHandle);  // standard input is not ours to close

  ASSERT_EQ(dos::Open("DATA.BIN", kRead, &handle), dos::kOk);
  // The access mode given at open limits the handle, whatever the host file's permissions would
  // allow. Truncating counts as writing.
  EXPECT_EQ(dos::Write(handle, "x", 1, &done), dos::kAccessDenied);
  EXPECT_EQ(dos::Truncate(handle), dos::kAccessDenied);
  dos::Close(handle);
  ASSERT_EQ(dos::Open("DATA.BIN", kWrite, &handle), dos::kOk);
  char byte;
  EXPECT_EQ(dos::Read(handle, &byte, 1, &done), dos::kAccessDenied);
  dos::Close(handle);
  EXPECT_EQ(ReadFile("DATA.BIN"), "hello");

  // In a DOS open mode the low three bits are the access, bit 3 is reserved and bits 4 to 6 are
  // the sharing mode. So 0x03 and 0x07 have a bad access, 0x50 and 0x70 a bad sharing mode, and
  // 0x08 sets the reserved bit.
  for (std::uint8_t bad : {0x03, 0x07, 0x50, 0x70, 0x08}) {
    EXPECT_EQ(dos::Open("DATA.BIN", bad, &handle), dos::kInvalidAccessCode) << int(bad);
  }
  EXPECT_EQ(dos::CreateNew("DATA.BIN", 0, &handle), dos::kFileExists);
  EXPECT_EQ(ReadFile("DATA.BIN"), "hello");
}

TEST_F(DosFilesTest, SharingModesConflictAsDosSharingDoes) {
  using dos::kShareCompatibility, dos::kShareDenyAll, dos::kShareDenyNone, dos::kShareDenyRead,
      dos::kShareDenyWrite;
  WriteFile("SHARED.DAT", "data");
  // Open-file-description locks conflict between two opens of one process as between two
  // processes, so the table runs in one process; the fork test below shows the latter.
  const struct {
    // The check runs both ways: what the first open denies is held against the second's access,
    // and what the second denies against the access the first already has. Thus a writer that
    // denies nothing still makes a later deny-write open fail.
    std::uint8_t first, second;
    dos::Error error;
  } cases[] = {
      {kRead | kShareDenyWrite, kWrite | kShareDenyNone, dos::kSharingViolation},
      {kRead | kShareDenyWrite, kReadWrite | kShareCompatibility, dos::kSharingViolation},
      {kRead | kShareDenyWrite, kRead | kShareDenyNone, dos::kOk},
      {kRead | kShareDenyWrite, kRead | kShareDenyWrite, dos::kOk},
      {kReadWrite | kShareDenyAll, kRead | kShareDenyNone, dos::kSharingViolation},
      {kRead | kShareDenyNone, kRead | kShareDenyAll, dos::kSharingViolation},
      {kWrite | kShareDenyNone, kRead | kShareDenyWrite, dos::kSharingViolation},
      {kRead | kShareDenyRead, kRead | kShareDenyNone, dos::kSharingViolation},
      {kRead | kShareDenyRead, kWrite | kShareDenyNone, dos::kOk},
      {kRead | kShareDenyNone, kWrite | kShareDenyWrite, dos::kOk},
      {kReadWrite | kShareDenyNone, kReadWrite | kShareDenyNone, dos::kOk},
      // Compatibility mode denies nothing, but is refused what others deny.
      {kReadWrite | kShareCompatibility, kReadWrite | kShareCompatibility, dos::kOk},
      {kReadWrite | kShareCompatibility, kRead | kShareDenyWrite, dos::kSharingViolation},
      {kRead | kShareCompatibility, kRead | kShareDenyWrite, dos::kOk},
  };
  for (const auto& c : cases) {
    dos::Handle first, second;
    ASSERT_EQ(dos::Open("SHARED.DAT", c.first, &first), dos::kOk);
    EXPECT_EQ(dos::Open("SHARED.DAT", c.second, &second), c.error)
        << std::hex << int(c.first) << " then " << int(c.second);
    // After a refusal there is no second handle to close. Both opens must be gone before the next
    // row, or they would conflict with it.
    if (c.error == dos::kOk) dos::Close(second);
    dos::Close(first);
    // Closing the first open lifts what it denied.
    ASSERT_EQ(dos::Open("SHARED.DAT", c.second, &second), dos::kOk);
    dos::Close(second);
  }
}

TEST_F(DosFilesTest, DenyWriteBlocksAnotherProcessesWriteOpen) {
  WriteFile("EXITINFO.BBS", "record");
  dos::Handle held;
  // Stays open in the parent while the children run, so their opens meet a denial held by another
  // process.
  ASSERT_EQ(dos::Open("EXITINFO.BBS", kRead | dos::kShareDenyWrite, &held), dos::kOk);
  auto open_in_child = [](std::uint8_t mode) {
    return InChild([mode] {
      dos::Handle handle;
      dos::Error error = dos::Open("EXITINFO.BBS", mode, &handle);
      if (error == dos::kOk) dos::Close(handle);
      return static_cast<int>(error);
    });
  };
  EXPECT_EQ(open_in_child(kReadWrite | dos::kShareDenyAll), dos::kSharingViolation);
  EXPECT_EQ(open_in_child(kWrite | dos::kShareDenyNone), dos::kSharingViolation);
  EXPECT_EQ(open_in_child(kRead | dos::kShareDenyNone), dos::kOk);
  // Neither may a Create in the other process truncate it.
  EXPECT_EQ(InChild([] {
              // The lower-case name must reach the same host file. Create empties an existing
              // file, so the sharing check has to come before the truncation.
              dos::Handle handle;
              return static_cast<int>(dos::Create("exitinfo.bbs", 0, &handle));
            }),
            dos::kSharingViolation);
  EXPECT_EQ(ReadFile("EXITINFO.BBS"), "record");
  dos::Close(held);
  // The same request that was refused above, now granted because the denial went with the closed
  // handle.
  EXPECT_EQ(open_in_child(kReadWrite | dos::kShareDenyAll), dos::kOk);
}

// Another open of the file in the middle of its sharing check: it holds the gate byte.
class OpenBeingChecked {
 public:
  // Takes the lock on an open file description of its own, so it conflicts with opens made by this
  // same process. A read lock is enough, and it needs a descriptor open for reading.
  explicit OpenBeingChecked(const std::string& host_path)
      : fd_(open(host_path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // The empty braces also zero l_pid, which the F_OFD_ commands require.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    // Must match the gate byte that the DOS opens use, or the object would hold up nothing. A lock
    // may lie far past the end of the file, so the byte need not exist.
    lock.l_start = (static_cast<off_t>(1) << 62) + 4;
    lock.l_len = 1;
    EXPECT_EQ(fcntl(fd_, F_OFD_SETLK, &lock), 0);
  }
  // Closing the last descriptor of the open file description drops the lock. A child forked during
  // this object's life would inherit a copy and keep the gate held.
  ~OpenBeingChecked() { close(fd_); }
  // A copy would close the same descriptor twice.
  OpenBeingChecked(const OpenBeingChecked&) = delete;
  OpenBeingChecked& operator=(const OpenBeingChecked&) = delete;

 private:
  int fd_;
};

TEST_F(DosFilesTest, NothingWaitsInsideTheHostsLockCall) {
  WriteFile("SHARED.DAT", "data");
  dos::Handle handle;
  {
    // The gate is no flock(): one held by another program does not hold up an open.
    const int other = open(HostFile("SHARED.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(
        InChild([] {
          // If the open blocked in the host, SIGALRM would end the child after ten seconds and the
          // test would fail instead of hanging.
          alarm(10);
          dos::Handle in_child;
          return static_cast<int>(dos::Open("SHARED.DAT", kRead | dos::kShareDenyWrite, &in_child));
        }),
        dos::kOk);
    close(other);
  }
  {
    // An open stuck in its check (a wedged file system) is tried again with pauses, then
    // answered as a sharing conflict.
    OpenBeingChecked stuck(HostFile("SHARED.DAT"));
    // The counter keeps adding up, so the pauses of a single open are measured as a difference.
    // From 0, a total between 10000 and 10032 ms passes.
    const std::uint64_t before = platform_.delayed_ms;
    EXPECT_EQ(dos::Open("SHARED.DAT", kRead | dos::kShareDenyNone, &handle),
              dos::kSharingViolation);
    EXPECT_GE(platform_.delayed_ms - before, 10000u);
    EXPECT_LE(platform_.delayed_ms - before, 10000u + 32u);
    // Create passes the same gate, and must give up before it empties the file.
    EXPECT_EQ(dos::Create("SHARED.DAT", 0, &handle), dos::kSharingViolation);
    EXPECT_EQ(ReadFile("SHARED.DAT"), "data");
  }
  // Taken after the stuck open has gone out of scope and released the gate, so that the pauses
  // counted above do not matter.
  const std::uint64_t before = platform_.delayed_ms;
  ASSERT_EQ(dos::Open("SHARED.DAT", kReadWrite | dos::kShareDenyNone, &handle), dos::kOk);
  EXPECT_EQ(platform_.delayed_ms, before) << "a free gate costs no pause";

  // A region lock that waits tries again with pauses for 30 seconds, never blocking.
  ASSERT_EQ(dos::LockRegion(handle, 0, 4, false), dos::kOk);
  // The parent holds bytes 0 to 3 and the child asks for byte 2, willing to wait. The alarm allows
  // ten real seconds against a 30-second wait, so this passes only if the pauses are not slept in
  // real time.
  EXPECT_EQ(InChild([] {
              alarm(10);
              dos::Handle in_child;
              dos::Open("SHARED.DAT", kReadWrite | dos::kShareDenyNone, &in_child);
              return static_cast<int>(dos::LockRegion(in_child, 2, 1, true));
            }),
            dos::kLockViolation);
  dos::Close(handle);
}

TEST_F(DosFilesTest, OpensAtTheSameMomentNeverBothPassTheGate) {
  // Processes racing for opens that exclude each other: never two inside at once.
  WriteFile("SHARED.DAT", "data");
  // A directory serves as the detector: mkdir is atomic and fails if the name exists, so a second
  // process inside at the same time is noticed.
  const std::string inside = HostFile("INSIDE");
  std::vector<pid_t> children;
  for (int i = 0; i < 6; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      int entered = 0;
      for (int round = 0; round < 300; ++round) {
        dos::Handle handle;
        // Any pairing of these two modes conflicts. Deny-all shuts out both, and two deny-read
        // readers each deny the access the other wants.
        const std::uint8_t mode =
            round % 2 == 0 ? kReadWrite | dos::kShareDenyAll : kRead | dos::kShareDenyRead;
        if (dos::Open("SHARED.DAT", mode, &handle) != dos::kOk) continue;
        if (mkdir(inside.c_str(), 0700) != 0) _exit(2);
        ++entered;
        // Must come before the close. Once the handle is released another process may enter, and a
        // leftover directory would look like two opens inside at once.
        rmdir(inside.c_str());
        dos::Close(handle);
      }
      // _exit keeps the child from running the exit handlers it copied from the test process.
      // Status 0 means it got in at least once, 1 that it was refused in all 300 rounds, and 2 is
      // the overlap.
      _exit(entered > 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  int got_in = 0;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "two opens inside at once";
    if (WEXITSTATUS(status) == 0) ++got_in;
  }
  // Without this, a gate that refused everybody would pass.
  EXPECT_GT(got_in, 0);
}

TEST_F(DosFilesTest, ReadOnlyFilesAreRefusedForWritingEvenToRoot) {
  WriteFile("RO.TXT", "keep");
  // Root is not held back by mode bits, so when the test runs as root the refusals have to come
  // from the DOS layer itself.
  ASSERT_EQ(chmod(HostFile("RO.TXT").c_str(), 0444), 0);
  dos::Handle handle;
  EXPECT_EQ(dos::Open("RO.TXT", kWrite, &handle), dos::kAccessDenied);
  EXPECT_EQ(dos::Open("RO.TXT", kReadWrite | dos::kShareDenyNone, &handle), dos::kAccessDenied);
  EXPECT_EQ(dos::Create("ro.txt", 0, &handle), dos::kAccessDenied);
  // The host decides an unlink by the directory's permissions, not the file's, so here too the DOS
  // layer must refuse.
  EXPECT_EQ(dos::Delete("RO.TXT"), dos::kAccessDenied);
  ASSERT_EQ(dos::Open("RO.TXT", kRead, &handle), dos::kOk);
  EXPECT_EQ(ReadAll(handle), "keep");
  dos::Close(handle);
  EXPECT_EQ(ReadFile("RO.TXT"), "keep");

  std::uint8_t attributes = 0;
  ASSERT_EQ(dos::GetAttributes("RO.TXT", &attributes), dos::kOk);
  EXPECT_EQ(attributes, dos::kReadOnly | dos::kArchive);
  // Leaving out the read-only bit clears it, which is what lets the delete below succeed.
  ASSERT_EQ(dos::SetAttributes("RO.TXT", dos::kArchive), dos::kOk);
  EXPECT_EQ(dos::Delete("RO.TXT"), dos::kOk);

  // A file created read-only stays writable through the handle that made it.
  ASSERT_EQ(dos::Create("NEWRO.TXT", dos::kReadOnly, &handle), dos::kOk);
  std::size_t done = 0;
  EXPECT_EQ(dos::Write(handle, "ab", 2, &done), dos::kOk);
  dos::Close(handle);
  ASSERT_EQ(dos::GetAttributes("NEWRO.TXT", &attributes), dos::kOk);
  EXPECT_EQ(attributes, dos::kReadOnly | dos::kArchive);
  EXPECT_EQ(ReadFile("NEWRO.TXT"), "ab");
}

TEST_F(DosFilesTest, RegionLocksExcludeOtherHandlesAndProcesses) {
  WriteFile("USERON.BBS", std::string(400, '\0'));
  constexpr std::uint8_t kShared = kReadWrite | dos::kShareDenyNone;
  dos::Handle first, second;
  ASSERT_EQ(dos::Open("USERON.BBS", kShared, &first), dos::kOk);
  ASSERT_EQ(dos::Open("USERON.BBS", kShared, &second), dos::kOk);
  ASSERT_EQ(dos::LockRegion(first, 0, 200, false), dos::kOk);
  // The first lock covers bytes 0 to 199, so 199 is its last byte and 200 is the first free one.
  // Adjacent regions do not conflict.
  EXPECT_EQ(dos::LockRegion(second, 199, 1, false), dos::kLockViolation);
  EXPECT_EQ(dos::LockRegion(second, 200, 200, true), dos::kOk);
  EXPECT_EQ(InChild([] {
              dos::Handle handle;
              dos::Open("USERON.BBS", kShared, &handle);
              return static_cast<int>(dos::LockRegion(handle, 100, 1, false));
            }),
            dos::kLockViolation);
  ASSERT_EQ(dos::UnlockRegion(first, 0, 200), dos::kOk);
  EXPECT_EQ(dos::LockRegion(second, 0, 1, false), dos::kOk);
  EXPECT_EQ(dos::LockRegion(second, 0, 0, false), dos::kInvalidFunction);

  // The widest region a DOS call can name stays clear of the sharing bytes.
  dos::Close(second);
  // The second handle had to be closed first, since its locks on byte 0 and on 200 to 399 would
  // overlap this one. The region ends at byte 0xFFFFFFFE, far below the sharing bytes, so the
  // opens that follow are judged by sharing mode alone.
  ASSERT_EQ(dos::LockRegion(first, 0, 0xFFFFFFFFu, false), dos::kOk);
  dos::Handle third;
  EXPECT_EQ(dos::Open("USERON.BBS", kRead | dos::kShareDenyWrite, &third), dos::kSharingViolation);
  ASSERT_EQ(dos::Open("USERON.BBS", kRead | dos::kShareDenyNone, &third), dos::kOk);
  dos::Close(third);
  dos::Close(first);
}

TEST_F(DosFilesTest, CreateNewNeverGoesThroughALink) {
  WriteFile("OUTSIDE/target", "keep");
  ASSERT_EQ(symlink(HostFile("OUTSIDE/target").c_str(), HostFile("LINKED").c_str()), 0);
  ASSERT_EQ(symlink(HostFile("OUTSIDE/missing").c_str(), HostFile("DANGLING").c_str()), 0);
  dos::Handle handle;
  EXPECT_EQ(dos::CreateNew("LINKED", 0, &handle), dos::kFileExists);
  // The link itself counts as an existing name even though its target is missing. Following it
  // would create the target outside.
  EXPECT_EQ(dos::CreateNew("DANGLING", 0, &handle), dos::kFileExists);
  EXPECT_EQ(ReadFile("OUTSIDE/target"), "keep");
  EXPECT_FALSE(FileThere("OUTSIDE/missing"));
}

TEST_F(DosFilesTest, LockFilesServeEveryUserAndNeverWait) {
  // Created readable by every user whatever the umask.
  const mode_t old_mask = umask(077);
  dos::Handle first = dos::kNoHandle;
  const dos::Error created = dos::OpenLockFile("POLL.LCK", &first);
  // Restored before the assertion, because a failing ASSERT returns at once and would leave the
  // mask set for later tests.
  umask(old_mask);
  ASSERT_EQ(created, dos::kOk);
  struct stat info;
  ASSERT_EQ(stat(HostFile("POLL.LCK").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // One open holds it; every other open, in this process or another, is refused at once.
  dos::Handle second = dos::kNoHandle;
  // Opening takes no lock by itself, so several handles on the file can exist until one of them
  // asks for it.
  ASSERT_EQ(dos::OpenLockFile("poll.lck", &second), dos::kOk);
  ASSERT_EQ(dos::LockWholeFile(first), dos::kOk);
  EXPECT_EQ(dos::LockWholeFile(second), dos::kLockViolation);
  EXPECT_EQ(InChild([] {
              dos::Handle handle;
              if (dos::OpenLockFile("POLL.LCK", &handle) != dos::kOk) return 1;
              return static_cast<int>(dos::LockWholeFile(handle));
            }),
            dos::kLockViolation);
  char byte;
  std::size_t done = 0;
  // Ordinary reads are refused on a lock file's handle; its content is reached through
  // ReadLockRecord.
  EXPECT_EQ(dos::Read(first, &byte, 1, &done), dos::kAccessDenied);
  ASSERT_EQ(dos::UnlockWholeFile(first), dos::kOk);
  EXPECT_EQ(dos::LockWholeFile(second), dos::kOk);
  dos::Close(second);  // closing releases it
  EXPECT_EQ(dos::LockWholeFile(first), dos::kOk);
  dos::Close(first);

  // The holder's record, read in place by every open.
  ASSERT_EQ(dos::OpenLockFile("POLL.LCK", &first), dos::kOk);
  ASSERT_EQ(dos::OpenLockFile("POLL.LCK", &second), dos::kOk);
  EXPECT_EQ(dos::WriteLockRecord(first, "generation 2\r\n"), dos::kOk);
  // The new record is 7 bytes and the old one 14. If the old tail were not removed, the reader
  // would also get "ion 2\r\n".
  EXPECT_EQ(dos::WriteLockRecord(first, "gen 3\r\n"), dos::kOk);
  std::string record;
  EXPECT_EQ(dos::ReadLockRecord(second, &record), dos::kOk);
  EXPECT_EQ(record, "gen 3\r\n");
  dos::Close(second);
  dos::Close(first);

  // A read-only lock file serves as well as any; its record stays as it is.
  ASSERT_EQ(chmod(HostFile("POLL.LCK").c_str(), 0444), 0);
  ASSERT_EQ(dos::OpenLockFile("POLL.LCK", &first), dos::kOk);
  EXPECT_EQ(dos::LockWholeFile(first), dos::kOk);
  EXPECT_EQ(dos::WriteLockRecord(first, "other"), dos::kAccessDenied);
  EXPECT_EQ(dos::ReadLockRecord(first, &record), dos::kOk);
  EXPECT_EQ(record, "gen 3\r\n");
  dos::Close(first);

  // What is not a plain file is refused, never followed or waited on.
  WriteFile("OUTSIDE/target", "keep");
  ASSERT_EQ(symlink(HostFile("OUTSIDE/target").c_str(), HostFile("LINK.LCK").c_str()), 0);
  ASSERT_EQ(symlink(HostFile("OUTSIDE/new").c_str(), HostFile("DANGLING.LCK").c_str()), 0);
  // A plain blocking open of a FIFO for reading waits until a writer appears, so this one shows
  // that the call returns without a partner.
  ASSERT_EQ(mkfifo(HostFile("FIFO.LCK").c_str(), 0644), 0);
  // Writing a file beneath it makes DIR.LCK a directory.
  WriteFile("DIR.LCK/x", "");
  for (const char* name : {"LINK.LCK", "DANGLING.LCK", "FIFO.LCK", "DIR.LCK"}) {
    EXPECT_EQ(dos::OpenLockFile(name, &first), dos::kAccessDenied) << name;
  }
  EXPECT_FALSE(FileThere("OUTSIDE/new"));
  EXPECT_EQ(dos::OpenLockFile("NODIR\\X.LCK", &first), dos::kPathNotFound);
}

TEST_F(DosFilesTest, AFullDiskIsReportedNotCountedShort) {
  struct stat full;
  // On Linux, writes to /dev/full fail with "no space left", which gives a full disk without
  // filling one.
  if (stat("/dev/full", &full) != 0) GTEST_SKIP() << "this host has no /dev/full";
  // Maps drive F: to the host's /dev while in scope, so F:\FULL reaches /dev/full.
  ScopedEnv devices("DOS_DRIVE_F", "/dev");
  dos::Handle handle;
  ASSERT_EQ(dos::Open("F:\\FULL", kWrite | dos::kShareDenyNone, &handle), dos::kOk);
  // Starts at a value Write could not return for 3 bytes, so the 0 below proves that the count is
  // set on failure too.
  std::size_t done = 99;
  EXPECT_EQ(dos::Write(handle, "abc", 3, &done), dos::kDiskFull);
  EXPECT_EQ(done, 0u);
  dos::Close(handle);
}

}  // namespace
