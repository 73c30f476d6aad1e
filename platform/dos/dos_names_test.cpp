/*
 * Checks the calls that act on names rather than handles: rename, replace, delete, attributes, and
 * making and removing directories. Tests create host entries in one spelling, name them to the
 * dos:: calls in another case or with backslashes, then look at the host by exact spelling to see
 * which entry was touched. The calls first resolve the path to an existing entry and make their
 * own refusals before the host step, so many cases pin which check answers first. Files left by
 * one step are often the starting point of the next.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "door/testing/door_fixture.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_test_support.h"

namespace {

using dos_testing::ScopedEnv;

class DosNamesTest : public DoorFixture {};

TEST_F(DosNamesTest, RenameNeverReplacesAnExistingFile) {
  WriteFile("VRAAG.DAT", "new");
  WriteFile("vraag.$$$", "old");
  // To the host these are two different names and a bare rename would succeed. The lookup without
  // regard to case finds vraag.$$$, and that makes the target exist.
  EXPECT_EQ(dos::Rename("VRAAG.DAT", "VRAAG.$$$"), dos::kAccessDenied);
  EXPECT_EQ(ReadFile("VRAAG.DAT"), "new");
  EXPECT_EQ(ReadFile("vraag.$$$"), "old");
  EXPECT_FALSE(FileThere("VRAAG.$$$"));

  ASSERT_EQ(dos::Delete("VRAAG.$$$"), dos::kOk);
  // With the old entry deleted nothing matches the target any more, so the new file takes the
  // spelling given here.
  ASSERT_EQ(dos::Rename("vraag.dat", "VRAAG.$$$"), dos::kOk);
  EXPECT_FALSE(FileThere("VRAAG.DAT"));
  EXPECT_EQ(ReadFile("VRAAG.$$$"), "new");

  // Makes the directory sub, which serves both as the existing target SUB and as the root of D:.
  WriteFile("sub/x", "");
  const struct {
    const char* from;
    const char* to;
    dos::Error error;
  } cases[] = {
      {"NOSUCH", "OTHER", dos::kFileNotFound},       {"NODIR\\X", "OTHER", dos::kPathNotFound},
      {"VRAAG.$$$", "NODIR\\X", dos::kPathNotFound}, {"VRAAG.$$$", "SUB", dos::kAccessDenied},
      {"VRAAG.$$$", "BAD|NAME", dos::kPathNotFound}, {"VRAAG.$$$", "*.DAT", dos::kPathNotFound},
      {"VRAAG.$$$", "D:\\X", dos::kNotSameDevice},
  };
  // D: must exist before the loop, or its case would fail as an invalid drive. It lies on the same
  // host disk as C:, so kNotSameDevice can only come from comparing drive letters.
  ScopedEnv drive_d("DOS_DRIVE_D", HostFile("sub").c_str());
  for (const auto& c : cases) {
    EXPECT_EQ(dos::Rename(c.from, c.to), c.error) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(ReadFile("VRAAG.$$$"), "new");
}

TEST_F(DosNamesTest, ReplaceFilePutsTheNewFileInPlace) {
  WriteFile("VRAAG.TMP", "new");
  WriteFile("vraag.dat", "old");
  // Unlike Rename, this accepts an existing target and renames onto the host spelling that the
  // lookup found.
  ASSERT_EQ(dos::ReplaceFile("VRAAG.TMP", "VRAAG.DAT"), dos::kOk);
  EXPECT_FALSE(FileThere("VRAAG.TMP"));
  EXPECT_FALSE(FileThere("VRAAG.DAT"));  // the existing spelling is kept
  EXPECT_EQ(ReadFile("vraag.dat"), "new");

  // No target yet: a plain rename.
  WriteFile("A.TMP", "a");
  ASSERT_EQ(dos::ReplaceFile("A.TMP", "A.DAT"), dos::kOk);
  EXPECT_EQ(ReadFile("A.DAT"), "a");

  WriteFile("B.TMP", "b");
  ASSERT_EQ(chmod(HostFile("A.DAT").c_str(), 0444), 0);
  // Without a third argument a read-only target is refused, though the host's rename() would not
  // look at the target's mode.
  EXPECT_EQ(dos::ReplaceFile("B.TMP", "A.DAT"), dos::kAccessDenied);
  EXPECT_EQ(ReadFile("A.DAT"), "a");
  WriteFile("DIR/x", "");
  EXPECT_EQ(dos::ReplaceFile("B.TMP", "DIR"), dos::kAccessDenied);
  EXPECT_EQ(dos::ReplaceFile("DIR", "C.DAT"), dos::kAccessDenied);
  // The source is resolved before the target, so its absence is reported even though A.DAT is
  // read-only.
  EXPECT_EQ(dos::ReplaceFile("NOSUCH", "A.DAT"), dos::kFileNotFound);
  EXPECT_EQ(ReadFile("B.TMP"), "b");

  // Asked to, it replaces a read-only file as DOS's rename and create would: the new file
  // is not read-only.
  ASSERT_EQ(dos::ReplaceFile("B.TMP", "A.DAT", dos::ReadOnlyTarget::kReplace), dos::kOk);
  EXPECT_EQ(ReadFile("A.DAT"), "b");
  std::uint8_t attributes = 0;
  ASSERT_EQ(dos::GetAttributes("A.DAT", &attributes), dos::kOk);
  // The mode travels with the renamed file, so the old target's 0444 is gone.
  EXPECT_EQ(attributes, dos::kArchive);

  // A link never takes the target's place, so the target never becomes one.
  WriteFile("OUTSIDE", "outside");
  ASSERT_EQ(symlink(HostFile("OUTSIDE").c_str(), HostFile("LINK.TMP").c_str()), 0);
  // The lookup follows the link and sees a plain file; it is the open with O_NOFOLLOW that refuses
  // it, before any rename.
  EXPECT_EQ(dos::ReplaceFile("LINK.TMP", "A.DAT"), dos::kAccessDenied);
  struct stat entry;
  ASSERT_EQ(lstat(HostFile("A.DAT").c_str(), &entry), 0);
  EXPECT_TRUE(S_ISREG(entry.st_mode));
  EXPECT_EQ(ReadFile("A.DAT"), "b");
}

TEST_F(DosNamesTest, DeleteEntryRemovesPlainFilesAndLinksNeverWhatTheyName) {
  WriteFile("OUTSIDE/file", "keep");
  WriteFile("RO", "x");
  ASSERT_EQ(chmod(HostFile("RO").c_str(), 0444), 0);
  ASSERT_EQ(symlink(HostFile("OUTSIDE/file").c_str(), HostFile("TO_FILE").c_str()), 0);
  ASSERT_EQ(symlink(HostFile("OUTSIDE").c_str(), HostFile("TO_DIR").c_str()), 0);
  ASSERT_EQ(symlink(HostFile("OUTSIDE/none").c_str(), HostFile("NOWHERE").c_str()), 0);
  // RO goes although Delete would refuse it. TO_DIR goes as a link, not as a directory, and
  // NOWHERE counts as present although its target is missing.
  for (const char* name : {"RO", "TO_FILE", "TO_DIR", "NOWHERE"}) {
    EXPECT_EQ(dos::DeleteEntry(name), dos::kOk) << name;
    struct stat entry;
    // lstat() is needed here: stat() would fail on NOWHERE whether or not the link had been
    // removed.
    EXPECT_NE(lstat(HostFile(name).c_str(), &entry), 0) << name;
  }
  EXPECT_EQ(ReadFile("OUTSIDE/file"), "keep");
  EXPECT_EQ(dos::DeleteEntry("OUTSIDE"), dos::kAccessDenied);
  ASSERT_EQ(mkfifo(HostFile("FIFO").c_str(), 0644), 0);
  EXPECT_EQ(dos::DeleteEntry("FIFO"), dos::kAccessDenied);
  EXPECT_EQ(dos::DeleteEntry("NOSUCH"), dos::kFileNotFound);
  EXPECT_EQ(dos::DeleteEntry("NODIR\\X"), dos::kPathNotFound);
  EXPECT_TRUE(FileThere("OUTSIDE/file"));
}

TEST_F(DosNamesTest, DeleteRefusesDirectoriesAndReadOnlyFiles) {
  WriteFile("Dir/inner", "");
  WriteFile("RO", "x");
  WriteFile("plain", "x");
  ASSERT_EQ(chmod(HostFile("RO").c_str(), 0444), 0);
  EXPECT_EQ(dos::Delete("DIR"), dos::kAccessDenied);
  // The trailing backslash makes the path name the directory itself, a separate check from the one
  // that refuses plain DIR.
  EXPECT_EQ(dos::Delete("DIR\\"), dos::kAccessDenied);
  EXPECT_EQ(dos::Delete("ro"), dos::kAccessDenied);
  EXPECT_EQ(dos::Delete("NOSUCH"), dos::kFileNotFound);
  EXPECT_EQ(dos::Delete("NODIR\\X"), dos::kPathNotFound);
  // Wildcards are not expanded; a pattern counts as a file that is not there, while as a rename
  // target it is kPathNotFound.
  EXPECT_EQ(dos::Delete("*"), dos::kFileNotFound);
  EXPECT_TRUE(FileThere("Dir/inner"));
  EXPECT_TRUE(FileThere("RO"));
  EXPECT_EQ(dos::Delete("PLAIN"), dos::kOk);
  EXPECT_FALSE(FileThere("plain"));
}

TEST_F(DosNamesTest, AttributesFollowTheHostEntry) {
  WriteFile(".hidden", "");
  WriteFile("dir/x", "");
  const struct {
    const char* path;
    std::uint8_t attributes;
  } cases[] = {
      {".HIDDEN", dos::kHidden | dos::kArchive},
      {"DIR", dos::kDirectory},
      {"C:\\", dos::kDirectory},
  };
  for (const auto& c : cases) {
    std::uint8_t attributes = 0;
    ASSERT_EQ(dos::GetAttributes(c.path, &attributes), dos::kOk) << c.path;
    EXPECT_EQ(attributes, c.attributes) << c.path;
  }
  std::uint8_t attributes;
  EXPECT_EQ(dos::GetAttributes("NOSUCH", &attributes), dos::kFileNotFound);
  // What this host cannot hold is refused, not pretended.
  EXPECT_EQ(dos::SetAttributes("dir\\x", dos::kHidden), dos::kAccessDenied);
  EXPECT_EQ(dos::SetAttributes("dir\\x", dos::kSystem), dos::kAccessDenied);
  EXPECT_EQ(dos::SetAttributes("dir\\x", dos::kDirectory), dos::kAccessDenied);
  // Hidden and system must match what the entry already has. The leading dot makes this one
  // hidden, so only the read-only bit changes.
  EXPECT_EQ(dos::SetAttributes(".hidden", dos::kHidden | dos::kReadOnly), dos::kOk);
  ASSERT_EQ(dos::GetAttributes(".hidden", &attributes), dos::kOk);
  EXPECT_EQ(attributes, dos::kHidden | dos::kReadOnly | dos::kArchive);
}

TEST_F(DosNamesTest, MakeAndRemoveDirectories) {
  ASSERT_EQ(dos::MakeDirectory("Node2"), dos::kOk);
  EXPECT_TRUE(FileThere("Node2"));
  // The host would take NODE2 as a second directory beside Node2; the lookup without regard to
  // case prevents that.
  EXPECT_EQ(dos::MakeDirectory("NODE2"), dos::kAccessDenied);
  EXPECT_EQ(dos::MakeDirectory("NO\\SUCH"), dos::kPathNotFound);
  WriteFile("Node2/file", "");
  // The host's rmdir() fails on a directory that still holds a file, and that failure comes back
  // as kAccessDenied.
  EXPECT_EQ(dos::RemoveDirectory("NODE2"), dos::kAccessDenied);
  ASSERT_EQ(dos::Delete("NODE2\\FILE"), dos::kOk);
  ASSERT_EQ(dos::ChangeDirectory("NODE2"), dos::kOk);
  // The full path is needed because the working directory is now Node2 itself. Moving back up
  // afterwards lets the later relative names and the final removal work.
  EXPECT_EQ(dos::RemoveDirectory("C:\\NODE2"), dos::kCurrentDirectory);
  ASSERT_EQ(dos::ChangeDirectory(".."), dos::kOk);
  EXPECT_EQ(dos::RemoveDirectory("C:\\"), dos::kAccessDenied);
  EXPECT_EQ(dos::RemoveDirectory("NOSUCH"), dos::kPathNotFound);
  // A trailing backslash is accepted here, since naming a directory is what this call expects.
  EXPECT_EQ(dos::RemoveDirectory("NODE2\\"), dos::kOk);
  EXPECT_FALSE(FileThere("Node2"));
}

}  // namespace
