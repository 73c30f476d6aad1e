/*
 * Runs small shell scripts as DOS programs through dos::Exec and checks the environment, the
 * program's own path and the clock. The scripts lie in the fixture's directory, which is drive C:,
 * and one writes its arguments to a file for the test to read back. platform_ counts how often the
 * terminal was given up and taken back. ScopedEnv re-reads the drive mappings, so a test can move
 * a drive for one scope.
 */
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "door/testing/door_fixture.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_test_support.h"

namespace {

using dos_testing::ScopedEnv;

class DosProcessTest : public DoorFixture {
 protected:
  void WriteProgram(const std::string& name, const std::string& text, mode_t mode = 0755) {
    WriteFile(name, text);
    ASSERT_EQ(chmod(HostFile(name).c_str(), mode), 0);
  }
  static std::string DosForm(const std::string& host) {
    std::string out = "C:" + host;
    for (char& c : out) c = c == '/' ? '\\' : static_cast<char>(toupper(c));
    return out;
  }
  // Follows links, so where /bin is a link to /usr/bin the result is /usr/bin; a path that cannot
  // be resolved comes back unchanged.
  static std::string Real(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? buffer : path;
  }
};

TEST_F(DosProcessTest, ExecRunsTheProgramWithTheTailSplitOnBlanks) {
  WriteProgram("show.sh",
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '[%s]' \"$a\"; done > args.out\n"
               "exit 7\n");
  int exit_code = -1;
  // No shell sees the tail: its metacharacters are plain argument bytes.
  ASSERT_EQ(dos::Exec("C:\\SHOW.SH", "  one  two\tthree $(touch PWNED);rm ", &exit_code), dos::kOk);
  EXPECT_EQ(exit_code, 7);
  // Runs of blanks and tabs part the arguments, and those at either end add no empty one. The
  // blank inside $(touch PWNED) splits it like any other.
  EXPECT_EQ(ReadFile("args.out"), "[one][two][three][$(touch][PWNED);rm]");
  EXPECT_FALSE(FileThere("PWNED"));
  EXPECT_EQ(platform_.keys().suspends, 1);
  EXPECT_EQ(platform_.keys().resumes, 1);

  WriteProgram("quiet.sh", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(dos::Exec("quiet.sh", "", &exit_code), dos::kOk);
  EXPECT_EQ(exit_code, 0);
  WriteProgram("killed.sh", "#!/bin/sh\nkill -TERM $$\n");
  ASSERT_EQ(dos::Exec("killed.sh", "", &exit_code), dos::kOk);
  // A program ended by a signal reports 128 plus the signal's number: SIGTERM is 15, so 143.
  EXPECT_EQ(exit_code, 128 + 15);
}

TEST_F(DosProcessTest, ProgramsThatCannotRunGiveDosErrors) {
  WriteProgram("plain.txt", "#!/bin/sh\nexit 0\n", 0644);
  WriteProgram("noformat", "exit 0\n", 0755);
  WriteFile("dir/x", "");
  const struct {
    const char* program;
    dos::Error error;
  } cases[] = {
      {"C:\\NOPE.EXE", dos::kFileNotFound},
      {"C:\\NODIR\\NOPE.EXE", dos::kPathNotFound},
      {"", dos::kFileNotFound},
      {"PLAIN.TXT", dos::kAccessDenied},
      {"DIR", dos::kAccessDenied},
      {"NOFORMAT", dos::kInvalidFormat},
      {"Q:\\PROG", dos::kInvalidDrive},
  };
  for (const auto& c : cases) {
    // Preset to -1 so that the 0 below proves a failed Exec writes the exit code too.
    int exit_code = -1;
    EXPECT_EQ(dos::Exec(c.program, "x", &exit_code), c.error) << c.program;
    EXPECT_EQ(exit_code, 0) << c.program;
  }
  // The terminal is always given back.
  EXPECT_EQ(platform_.keys().suspends, platform_.keys().resumes);
}

TEST_F(DosProcessTest, EnvironmentAlwaysHasAComspec) {
  ScopedEnv mixed("VorlapTestVar", "mixed");
  EXPECT_EQ(dos::GetEnv("VorlapTestVar"), "mixed");
  EXPECT_EQ(dos::GetEnv("VORLAPTESTVAR"), "mixed");
  EXPECT_EQ(dos::GetEnv("VORLAP_NOT_SET"), "");
  EXPECT_EQ(dos::GetEnv(""), "");

  // Destructors run in reverse order: set, further down, first removes COMSPEC again, then this
  // one puts back the value the test began with.
  ScopedEnv no_comspec("COMSPEC", nullptr);
  ScopedEnv shell("SHELL", nullptr);
  // Drive C: is the test directory: no drive holds /bin/sh.
  EXPECT_EQ(dos::GetEnv("COMSPEC"), "");
  {
    ScopedEnv unmapped("DOS_DRIVE_C", nullptr);
    // Without its mapping C: reaches the host's root, so a plain /bin/sh becomes C:\BIN\SH. GetEnv
    // is compared as a ShortText, the Environment entry at full length.
    std::string expected = DosForm(Real("/bin") + "/sh");
    EXPECT_EQ(dos::GetEnv("COMSPEC"), ShortText(expected));
    std::vector<std::string> all = dos::Environment();
    EXPECT_NE(std::find(all.begin(), all.end(), "COMSPEC=" + expected), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "VorlapTestVar=mixed"), all.end());
  }
  ScopedEnv set("COMSPEC", "Z:\\SHELL.EXE");
  EXPECT_EQ(dos::GetEnv("comspec"), "Z:\\SHELL.EXE");
}

TEST_F(DosProcessTest, ProgramPathIsTheProgramFileAsADosPath) {
  WriteFile("doors/poll/vorlap", "");
  dos::SetProgramHostPath(HostFile("doors/poll/vorlap"));
  EXPECT_EQ(dos::ProgramPath(), "C:\\DOORS\\POLL\\VORLAP");

  // Started by a bare name (found on the host's PATH): the running program's own file.
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  std::string own(self, static_cast<std::size_t>(length));
  std::string directory = own.substr(0, own.rfind('/'));
  // Puts E: on the test binary's directory so that its path has a DOS form: /x/build/tests would
  // become E:\TESTS.
  ScopedEnv drive_e("DOS_DRIVE_E", directory.c_str());
  dos::SetProgramHostPath("vorlap");
  std::string name = own.substr(own.rfind('/') + 1);
  std::transform(name.begin(), name.end(), name.begin(), ::toupper);
  EXPECT_EQ(dos::ProgramPath(), ShortText("E:\\" + name));
}

TEST_F(DosProcessTest, NowIsThePlatformClock) {
  platform_.virtual_clock().Set(2026, 12, 24, 18, 5, 9, 42);
  platform::LocalDateTime now = dos::Now();
  EXPECT_EQ(now.year, 2026);
  EXPECT_EQ(now.day, 24);
  EXPECT_EQ(now.minute, 5);
  EXPECT_EQ(now.hundredths, 42);
}

}  // namespace
