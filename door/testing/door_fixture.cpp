/*
 * Puts a test case on a drive C: of its own and takes it away again. The file helpers build their
 * paths on temp_dir_, so they work only after SetUp; TearDown leaves the directory before deleting
 * it. A program end arrives as an exception, which RunUntilEnd turns into a number.
 */
#include "door/testing/door_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "door/wiring/door_state.h"
#include "platform/dos/dos.h"

void DoorFixture::SetUp() {
  char buf[4096];
  old_cwd_ = getcwd(buf, sizeof buf) ? buf : "/";
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorlap-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer.
  char* made = mkdtemp(tmpl.data());
  ASSERT_NE(made, nullptr);
  temp_dir_ = made;
  setenv("DOS_DRIVE_C", temp_dir_.c_str(), 1);
  ASSERT_EQ(chdir(temp_dir_.c_str()), 0);
  platform::Install(&platform_);
  ResetDoorState();
}

void DoorFixture::TearDown() {
  if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) {
    ADD_FAILURE() << "cannot change back to " << old_cwd_;
  }
  std::error_code ec;
  // Read-only files and directories left by a test must not stop the clean-up.
  for (auto& entry : std::filesystem::recursive_directory_iterator(temp_dir_, ec)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(temp_dir_, ec);
  unsetenv("DOS_DRIVE_C");
}

std::string DoorFixture::HostFile(const std::string& name) const {
  return temp_dir_ + "/" + name;
}

void DoorFixture::WriteFile(const std::string& name, const std::string& bytes) const {
  std::filesystem::path p = HostFile(name);
  // The parent directories come first, so a name such as NODE2/EXITINFO.BBS needs no preparation;
  // a file already there is replaced.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string DoorFixture::ReadFile(const std::string& name) const {
  std::ifstream in(HostFile(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool DoorFixture::FileThere(const std::string& name) const {
  return std::filesystem::exists(HostFile(name));
}

int DoorFixture::RunUntilEnd(const std::function<void()>& body) {
  try {
    // An exception other than ProgramEnded passes through to the caller.
    body();
  } catch (const testing_platform::ProgramEnded& end) {
    return end.exit_code;
  }
  return -1;
}
