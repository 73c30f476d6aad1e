#include "util/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "door/testing/door_fixture.h"
#include "platform/bios/crt.h"
#include "platform/dos/dos.h"

namespace {

TEST(NextWord, CutsTheFirstWordAndTheBlanksAroundIt) {
  struct Case {
    const char* text;
    bool upper_case;
    const char* word;
    const char* rest;
  };
  for (Case c : std::initializer_list<Case>{
           {"  12 Yes", false, "12", "Yes"},
           {"12", false, "12", ""},
           {"", false, "", ""},
           {" \t ", false, "", ""},
           {"1\t2 x", false, "1\t2", "x"},  // a tab does not end the word
           {"\t a  \t b c", false, "a", "b c"},
           {"ab\x81 cd", true, "AB\x81", "cd"},  // ASCII upper-casing only
           {"a3 x", true, "A3", "x"},
       }) {
    ShortText text(c.text);
    EXPECT_EQ(NextWord(text, c.upper_case), c.word) << '"' << c.text << '"';
    // NextWord changes the text in place, so what remains can be checked only after the call
    // above.
    EXPECT_EQ(text, c.rest) << '"' << c.text << '"';
  }
}

// NextWord works on texts alone and uses a plain TEST; the helpers from here on touch the screen
// setting, the environment or files and need the fixture.
class FileHelpers : public DoorFixture {};

TEST_F(FileHelpers, StartUpSwitchesDirectVideoOff) {
  // Switched on first, so that the check below proves StartFileHelpers turned it off.
  crt::SetDirectVideo(true);
  StartFileHelpers();
  EXPECT_FALSE(crt::DirectVideo());
}

TEST_F(FileHelpers, ExpandDirectoryMakesAFullPathWithOneTrailingBackslash) {
  struct Case {
    const char* path;
    const char* full;
  };
  for (Case c : std::initializer_list<Case>{
           {"C:\\DOORS\\POLL", "C:\\DOORS\\POLL\\"},
           {"C:\\DOORS\\POLL\\", "C:\\DOORS\\POLL\\"},
           {"c:\\doors\\.\\x\\..\\poll", "C:\\DOORS\\POLL\\"},
           {"POLL", "C:\\POLL\\"},  // relative to the current directory, C:\ here
           {"C:\\", "C:\\"},
       }) {
    ShortText path(c.path);
    ExpandDirectory(path);
    EXPECT_EQ(path, c.full) << c.path;
  }
}

TEST_F(FileHelpers, HomeDirectoryFromTheVariableOrTheProgramFile) {
  std::filesystem::create_directories(HostFile("DOORS/POLL"));
  WriteFile("DOORS/POLL/PROG.EXE", "");
  dos::SetProgramHostPath(HostFile("DOORS/POLL/PROG.EXE"));
  unsetenv("VORLAP_HOME_TEST");
  EXPECT_EQ(HomeDirectory("VORLAP_HOME_TEST"), "C:\\DOORS\\POLL\\");
  setenv("VORLAP_HOME_TEST", "", 1);
  EXPECT_EQ(HomeDirectory("VORLAP_HOME_TEST"), "C:\\DOORS\\POLL\\");
  setenv("VORLAP_HOME_TEST", "c:\\data", 1);
  EXPECT_EQ(HomeDirectory("VORLAP_HOME_TEST"), "C:\\DATA\\");
  // Too long for 79 characters: a drive of its own, the same directory on the host.
  std::filesystem::create_directories(HostFile(std::string(100, 'D')));
  setenv("VORLAP_HOME_TEST", ("C:\\" + std::string(100, 'D')).c_str(), 1);
  const ShortText long_home = HomeDirectory("VORLAP_HOME_TEST");
  EXPECT_EQ(long_home, "Z:\\");
  EXPECT_EQ(std::filesystem::path(dos::HostPath(long_home)),
            std::filesystem::canonical(HostFile(std::string(100, 'D'))));
  unsetenv("VORLAP_HOME_TEST");
}

TEST_F(FileHelpers, FileExistsForEveryKindOfEntry) {
  WriteFile("VRAAG.DAT", "x");
  WriteFile(".hidden", "x");
  std::filesystem::create_directories(HostFile("NODES"));
  EXPECT_TRUE(FileExists("C:\\VRAAG.DAT"));
  EXPECT_TRUE(FileExists("vraag.dat"));
  EXPECT_TRUE(FileExists("C:\\*.DAT"));
  // The host file is .hidden in lower case; the lookup ignores case and finds hidden entries as
  // well.
  EXPECT_TRUE(FileExists("C:\\.HIDDEN"));
  EXPECT_TRUE(FileExists("C:\\NODES"));
  EXPECT_FALSE(FileExists("C:\\VRAAG.$$$"));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(FileHelpers, DeleteFilesRemovesPlainFilesOnly) {
  WriteFile("A.TMP", "a");
  WriteFile("B.TMP", "b");
  WriteFile("KEEP.DAT", "k");
  // This directory's name fits the pattern below, so only its attribute can keep it from being
  // matched.
  std::filesystem::create_directories(HostFile("D.TMP"));
  EXPECT_TRUE(DeleteFiles("C:\\*.TMP"));
  EXPECT_FALSE(FileThere("A.TMP"));
  EXPECT_FALSE(FileThere("B.TMP"));
  EXPECT_TRUE(FileThere("KEEP.DAT"));
  EXPECT_TRUE(FileThere("D.TMP"));  // directories do not match

  EXPECT_TRUE(DeleteFiles("C:\\NOTHING.*"));
  // A directory that does not exist ends the search at once, which counts as nothing to delete and
  // gives true.
  EXPECT_TRUE(DeleteFiles("C:\\NO\\SUCH\\DIR\\*.*"));
}

TEST_F(FileHelpers, DeleteFilesOfAReadOnlyFileFails) {
  WriteFile("LOCKED.TMP", "x");
  // An ASSERT, since with the file still writable the deletion would succeed and the checks below
  // would mean nothing.
  ASSERT_EQ(chmod(HostFile("LOCKED.TMP").c_str(), 0444), 0);
  // The file is matched despite being read-only; it is the deletion that is refused, and that
  // gives false.
  EXPECT_FALSE(DeleteFiles("C:\\LOCKED.TMP"));
  EXPECT_TRUE(FileThere("LOCKED.TMP"));
  // A failed deletion leaves nothing pending: the next file operation works.
  WriteFile("NEXT.TMP", "x");
  EXPECT_TRUE(DeleteFiles("C:\\NEXT.TMP"));
}

}  // namespace
