/*
 * Checks how DOS names become host paths and how host paths are shown as DOS names. The tests
 * build real files and directories below the fixture's directory, call the dos functions, and
 * compare the answers with HostFile paths or literal DOS strings. The host's working directory,
 * the environment and the drive mappings are shared by the whole process, so later steps in a test
 * depend on the directory changes and drive letters that came before. Drive letters handed out for
 * long directories depend on the order of the calls.
 */
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "door/testing/door_fixture.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_test_support.h"

namespace {

using dos_testing::ScopedEnv;

// The expectations rest on C: being the fixture's directory and on the test starting in it: C:\X
// is HostFile("X").
class DosPathsTest : public DoorFixture {
 protected:
  // Makes one level only, so a parent must be made before its child. A failed ASSERT here leaves
  // just this helper, and the test body runs on.
  void MakeDir(const std::string& name) { ASSERT_EQ(mkdir(HostFile(name).c_str(), 0755), 0); }
  // A failed getcwd gives an empty string, which then fails the comparison instead of building a
  // string from null.
  std::string Cwd() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
  }
  // Resolves symbolic links, since getcwd reports a path without them and a plain HostFile path
  // could differ from it. A path that cannot be resolved comes back unchanged.
  std::string Real(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? buffer : path;
  }
};

TEST_F(DosPathsTest, FilesAreFoundWhateverTheCaseOfTheirNames) {
  WriteFile("Config.RA", "cfg");
  WriteFile("Sub/Data/File.Txt", "deep");
  for (const char* name : {"CONFIG.RA", "config.ra", "C:\\Config.RA", "c:/CONFIG.ra"}) {
    dos::Handle handle;
    ASSERT_EQ(dos::Open(name, dos::kAccessRead, &handle), dos::kOk) << name;
    // Larger than the three bytes in the file, so a short read must still give kOk, with done set
    // to 3.
    char buffer[8];
    std::size_t done = 0;
    EXPECT_EQ(dos::Read(handle, buffer, sizeof buffer, &done), dos::kOk);
    EXPECT_EQ(std::string(buffer, done), "cfg");
    dos::Close(handle);
  }
  EXPECT_EQ(dos::HostPath("C:\\SUB\\DATA\\FILE.TXT"), HostFile("Sub/Data/File.Txt"));
  // The ".." takes back "data", "DATA" enters it again and "." changes nothing, which leaves
  // Sub/Data/File.Txt.
  EXPECT_EQ(dos::HostPath("sub\\data\\..\\DATA\\.\\file.txt"), HostFile("Sub/Data/File.Txt"));
}

TEST_F(DosPathsTest, NewFilesKeepTheDoorsSpellingUnlessAnotherCaseExists) {
  dos::Handle handle;
  ASSERT_EQ(dos::Create("UserDoes.2", 0, &handle), dos::kOk);
  dos::Close(handle);
  EXPECT_TRUE(FileThere("UserDoes.2"));

  WriteFile("vraag.dat", "old");
  // Create empties the existing vraag.dat instead of making a second file that differs only in
  // case. The check for VRAAG.DAT needs a host file system that tells case apart.
  ASSERT_EQ(dos::Create("VRAAG.DAT", 0, &handle), dos::kOk);
  dos::Close(handle);
  EXPECT_FALSE(FileThere("VRAAG.DAT"));
  EXPECT_EQ(ReadFile("vraag.dat"), "");
  // A missing directory keeps the door's spelling in the host path too.
  EXPECT_EQ(dos::HostPath("C:\\New\\Dir\\X.TXT"), HostFile("New/Dir/X.TXT"));
}

TEST_F(DosPathsTest, BadPathsGiveTheirDosErrors) {
  WriteFile("FILE.TXT", "x");
  MakeDir("SUB");
  // A missing last name gives kFileNotFound, a missing directory before it kPathNotFound. A
  // wildcard follows the same split: kFileNotFound in the last part, kPathNotFound in an earlier
  // one. The literal "A\x01" "B" is in two pieces because \x takes as many hex digits as follow,
  // and "\x01B" would be the single character 0x1B.
  const struct {
    const char* path;
    dos::Error error;
  } cases[] = {
      {"NOSUCH.TXT", dos::kFileNotFound},
      {"C:\\NO\\SUCH.TXT", dos::kPathNotFound},
      {"FILE.TXT\\X", dos::kPathNotFound},  // a file used as a directory
      {"", dos::kFileNotFound},
      {"BAD|NAME", dos::kPathNotFound},
      {"A\x01"
       "B",
       dos::kPathNotFound},
      {"A\"B", dos::kPathNotFound},
      {"SUB\\*\\X", dos::kPathNotFound},
      {"*.TXT", dos::kFileNotFound},
      {"FILE?.TXT", dos::kFileNotFound},
      {"C:\\\\FILE.TXT", dos::kPathNotFound},
      {"Q:\\FILE.TXT", dos::kInvalidDrive},
      {"1:FILE.TXT", dos::kInvalidDrive},
      {"SUB", dos::kAccessDenied},
      {"SUB\\", dos::kAccessDenied},
      {"C:\\", dos::kAccessDenied},
      {"NOSUB\\", dos::kPathNotFound},
      // A name far longer than 8.3 is used as it stands, never cut to another file's name.
      {"FILE.TXTLONGER", dos::kFileNotFound},
      // ".." stops at the drive's root: the path cannot leave the drive's directory.
      {"C:\\..\\..\\FILE.TXT", dos::kOk},
      {"SUB\\..\\..\\..\\FILE.TXT", dos::kOk},
  };
  for (const auto& c : cases) {
    // Starts at a value that is not kNoHandle, so the check below proves that a failing Open sets
    // the handle itself.
    dos::Handle handle = 1234;
    EXPECT_EQ(dos::Open(c.path, dos::kAccessRead, &handle), c.error) << c.path;
    if (c.error == dos::kOk) {
      dos::Close(handle);
    } else {
      EXPECT_EQ(handle, dos::kNoHandle) << c.path;
    }
  }
  // HostPath returns no error code; an unmapped drive shows as an empty string.
  EXPECT_EQ(dos::HostPath("Q:\\X"), "");
}

TEST_F(DosPathsTest, ExpandPathWorksAsTheRuntimeDoes) {
  MakeDir("NODE2");
  ASSERT_EQ(dos::ChangeDirectory("node2"), dos::kOk);
  // Expansion works on the text: most of these names do not exist. With NODE2 current,
  // "..\..\..\x" reaches the root at the first "..", stays there for the other two and gives C:\X.
  // A trailing backslash is kept.
  const struct {
    const char* path;
    const char* expanded;
  } cases[] = {
      {"vraag.dat", "C:\\NODE2\\VRAAG.DAT"},
      {"", "C:\\NODE2"},
      {".", "C:\\NODE2"},
      {"c:", "C:\\NODE2"},
      {"..\\x", "C:\\X"},
      {"..\\..\\..\\x", "C:\\X"},
      {"\\doors\\poll\\", "C:\\DOORS\\POLL\\"},
      {"C:\\DOORS\\.\\POLL\\..\\VORLAP.EXE", "C:\\DOORS\\VORLAP.EXE"},
      {"/doors/poll", "C:\\DOORS\\POLL"},
      {"C:\\\\DOORS", "C:\\DOORS"},
      {"C:\\", "C:\\"},
      {"\\..", "C:\\"},
      {"d:foo", "D:\\FOO"},  // an absent drive expands from its root
      {"sub\\", "C:\\NODE2\\SUB\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::ExpandPath(c.path), c.expanded) << c.path;
}

TEST_F(DosPathsTest, CurrentDirectoryIsTheHostsShownThroughTheMappings) {
  ShortText directory;
  ASSERT_EQ(dos::GetCurrentDirectory(0, &directory), dos::kOk);
  EXPECT_EQ(directory, "C:\\");
  // CurrentDrive counts from 0 for A:, so C: is 2. GetCurrentDirectory counts from 1 and takes 0
  // as the current drive, so C: is 3 there.
  EXPECT_EQ(dos::CurrentDrive(), 2);

  MakeDir("Home");
  MakeDir("Home/Node2");
  ASSERT_EQ(dos::ChangeDirectory("C:\\HOME\\NODE2"), dos::kOk);
  EXPECT_EQ(Cwd(), Real(HostFile("Home/Node2")));
  ASSERT_EQ(dos::GetCurrentDirectory(3, &directory), dos::kOk);
  EXPECT_EQ(directory, "C:\\HOME\\NODE2");
  EXPECT_EQ(dos::ChangeDirectory(".."), dos::kOk);
  ASSERT_EQ(dos::GetCurrentDirectory(0, &directory), dos::kOk);
  EXPECT_EQ(directory, "C:\\HOME");
  // The failing calls from here on must leave the directory at Home, which the unmapped check
  // below relies on.
  EXPECT_EQ(dos::ChangeDirectory("NOWHERE"), dos::kPathNotFound);
  EXPECT_EQ(dos::ChangeDirectory(""), dos::kPathNotFound);
  EXPECT_EQ(dos::ChangeDirectory("Q:\\"), dos::kInvalidDrive);
  // Both numbers mean Q:, 17 counted from 1 and 16 counted from 0.
  EXPECT_EQ(dos::GetCurrentDirectory(17, &directory), dos::kInvalidDrive);
  EXPECT_EQ(dos::SetCurrentDrive(16), dos::kInvalidDrive);

  // With C: unmapped the whole host is drive C:.
  ScopedEnv unmapped("DOS_DRIVE_C", nullptr);
  std::string host = Real(HostFile("Home"));
  std::string expected = "C:" + host;
  // Builds the expected form by hand: a host path /tmp/t/Home becomes C:\TMP\T\HOME.
  for (char& c : expected) c = c == '/' ? '\\' : static_cast<char>(toupper(c));
  ASSERT_EQ(dos::GetCurrentDirectory(0, &directory), dos::kOk);
  EXPECT_EQ(directory, ShortText(expected));
  // UserDoes.2 was never created; a path needs no existing file to be shown in DOS form.
  EXPECT_EQ(dos::DosPathOf(host + "/Node2/UserDoes.2"),
            ShortText(expected + "\\NODE2\\USERDOES.2"));
}

TEST_F(DosPathsTest, LongHostDirectoriesGetADriveOfTheirOwnAndAreNeverCut) {
  // Long paths are made of two parts because a single host name is usually limited to 255 bytes.
  // The second path has 261 characters, more than a ShortText holds.
  const std::string first = std::string(120, 'a') + "/" + std::string(120, 'b');
  const std::string second = std::string(130, 'c') + "/" + std::string(130, 'd');
  for (const std::string& dir : {std::string("Short"), first, second}) {
    ASSERT_TRUE(std::filesystem::create_directories(HostFile(dir)));
  }
  // A form that fits stays as it is; a longer one is a drive, the same one every time.
  EXPECT_EQ(dos::DosDirectoryOf(HostFile("Short"), 50), "C:\\SHORT\\");
  // "C:\SHORT\" has 9 characters, one more than allowed, so the directory gets a drive. Letters
  // are given from Z: downwards, and the ones expected below depend on this order.
  EXPECT_EQ(dos::DosDirectoryOf(HostFile("Short"), 8), "Z:\\");
  EXPECT_EQ(dos::DosDirectoryOf(HostFile(first), 50), "Y:\\");
  EXPECT_EQ(dos::DosDirectoryOf(HostFile(first) + "/", 79), "Y:\\");
  EXPECT_EQ(dos::HostPath("Y:\\VRAAG.DAT"), Real(HostFile(first)) + "/VRAAG.DAT");
  // A file whose DOS form would pass 255 characters keeps its name on its directory's drive.
  const std::string drop_file = HostFile(first) + "/DOOR32.SYS";
  EXPECT_EQ(dos::DosPathOf(drop_file), "Y:\\DOOR32.SYS");
  EXPECT_EQ(dos::DosPathOf(HostFile(second) + "/door.sys"), "X:\\DOOR.SYS");

  // The working directory too, also for GetCurrentDirectory: its root, never a cut path.
  ASSERT_EQ(chdir(HostFile(second).c_str()), 0);
  ShortText directory;
  EXPECT_EQ(dos::GetCurrentDirectory(0, &directory), dos::kOk);
  EXPECT_EQ(directory, "X:\\");
  ASSERT_EQ(chdir(HostFile(std::string(130, 'c')).c_str()), 0);
  EXPECT_EQ(dos::ShortCurrentDirectory(79), "W:\\");
  ASSERT_EQ(dos::ChangeDirectory("C:\\SHORT"), dos::kOk);
  ASSERT_EQ(dos::ChangeDirectory("W:\\"), dos::kOk);
  EXPECT_EQ(Cwd(), Real(HostFile(std::string(130, 'c'))));

  // Read again, the mappings forget the given drives.
  dos::ReloadDriveMappings();
  EXPECT_EQ(dos::HostPath("Y:\\VRAAG.DAT"), "");
}

TEST_F(DosPathsTest, DrivesKeepTheirOwnCurrentDirectories) {
  MakeDir("bbs");
  MakeDir("bbs/node2");
  ScopedEnv drive_d("DOS_DRIVE_D", HostFile("bbs").c_str());
  // The longest mapping holding the working directory names the drive.
  ASSERT_EQ(chdir(HostFile("bbs/node2").c_str()), 0);
  // The directory lies below both mappings, as C:\BBS\NODE2 and as D:\NODE2; 3 is D:, counted from
  // 0.
  EXPECT_EQ(dos::CurrentDrive(), 3);
  ShortText directory;
  ASSERT_EQ(dos::GetCurrentDirectory(0, &directory), dos::kOk);
  EXPECT_EQ(directory, "D:\\NODE2");

  // Changing to C: by name keeps C: current even though D: holds the directory too.
  ASSERT_EQ(dos::ChangeDirectory("C:\\BBS"), dos::kOk);
  EXPECT_EQ(dos::CurrentDrive(), 2);
  ASSERT_EQ(dos::GetCurrentDirectory(0, &directory), dos::kOk);
  EXPECT_EQ(directory, "C:\\BBS");
  // D: remembers the directory that was current on it.
  ASSERT_EQ(dos::GetCurrentDirectory(4, &directory), dos::kOk);
  EXPECT_EQ(directory, "D:\\NODE2");
  EXPECT_EQ(dos::ExpandPath("D:USERON.BBS"), "D:\\NODE2\\USERON.BBS");
  EXPECT_EQ(dos::HostPath("D:x"), Real(HostFile("bbs/node2")) + "/x");

  // Switching drives alone brings back the directory remembered for D:, with no ChangeDirectory.
  ASSERT_EQ(dos::SetCurrentDrive(3), dos::kOk);
  ASSERT_EQ(dos::GetCurrentDirectory(0, &directory), dos::kOk);
  EXPECT_EQ(directory, "D:\\NODE2");
  EXPECT_EQ(dos::DosPathOf(HostFile("bbs/node2/EXITINFO.BBS")), "D:\\NODE2\\EXITINFO.BBS");
  // A path without a letter belongs to the current drive, so this is the root of D:, not of C:.
  ASSERT_EQ(dos::ChangeDirectory("\\"), dos::kOk);
  ASSERT_EQ(dos::GetCurrentDirectory(0, &directory), dos::kOk);
  EXPECT_EQ(directory, "D:\\");
}

}  // namespace
