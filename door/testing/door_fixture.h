// A test fixture that starts every case from a fresh program on the test platform:
// a temporary directory mapped as drive C: and made current, the test platform installed,
// all door state reset. Files in the temporary directory are real files.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/testing/test_platform.h"

class DoorFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Host path of a file in the temporary directory.
  std::string HostFile(const std::string& name) const;
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;
  bool FileThere(const std::string& name) const;

  // Runs body; returns the exit code when the program ended inside it, -1 when it returned.
  int RunUntilEnd(const std::function<void()>& body);

  testing_platform::TestPlatform platform_;
  std::string temp_dir_;

 private:
  std::string old_cwd_;
};
