// The caller's keys through a real pseudo-terminal and the host FOSSIL driver, on the host
// platform's own clock, idle wait and delay: escape sequences decoded as they arrive (also
// spread over several reads), a lone ESC after its wait, and a caller who hangs up in the
// middle of a sequence.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/serial/fossil_link.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"
#include "platform/host_platform.h"

namespace {

// The host platform, except that the end of the program is the test platform's exception.
class HostUntilTheEnd : public platform::Platform {
 public:
  explicit HostUntilTheEnd(std::unique_ptr<platform::Platform> host) : host_(std::move(host)) {}
  platform::Clock& clock() override { return host_->clock(); }
  platform::LocalTerminal& terminal() override { return host_->terminal(); }
  platform::FossilDriver& fossil() override { return host_->fossil(); }
  platform::Desqview& desqview() override { return host_->desqview(); }
  void Idle(std::uint32_t ticks) override { host_->Idle(ticks); }
  void Delay(std::uint32_t milliseconds) override { host_->Delay(milliseconds); }
  [[noreturn]] void Terminate(int exit_code) override {
    throw testing_platform::ProgramEnded{exit_code};
  }

 private:
  std::unique_ptr<platform::Platform> host_;
};

class RemoteKeysPtyTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    setenv("FOSSIL_COM1", ptsname(master_), 1);
    host_ = std::make_unique<HostUntilTheEnd>(platform::MakeHostPlatform(-1));
    platform::Install(host_.get());

    ConfigRecord.SetText(config::kLogFileName, "C:\\TOLV.LOG");
    CallerRecordForTests().SetWord(exitinfo::kBaudRate, 38400);
    CallerRecordForTests().SetText(exitinfo::kName, "Remote Caller");
    CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 60);
    ComPortNumber = 1;
    DoorOpen = true;
    OpenSerial();
    ASSERT_TRUE(CarrierPresent());
    CallWatch();
  }
  void TearDown() override {
    CloseSerial();
    ResetFossilLink();
    if (master_ >= 0) close(master_);
    platform::Install(&platform_);
    host_.reset();
    unsetenv("FOSSIL_COM1");
    DoorFixture::TearDown();
  }

  void CallerTypes(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master_ = -1;
  std::unique_ptr<HostUntilTheEnd> host_;
};

TEST_F(RemoteKeysPtyTest, CursorSequenceAndLoneEscape) {
  CallerTypes("\x1B[A");
  EXPECT_EQ(WaitKey(), 0);
  EXPECT_EQ(WaitKey(), 72);

  CallerTypes("\x1B");
  EXPECT_EQ(WaitKey(), 27);
  EXPECT_TRUE(RemoteKeyQueue.empty()) << "the lone ESC was not joined to anything";
  CallerTypes("x");
  EXPECT_EQ(WaitKey(), 'x');
}

TEST_F(RemoteKeysPtyTest, SequenceSpreadOverSeveralReads) {
  // The caller's terminal sends "[" well within the escape wait and the final byte long
  // after it: the door waits for the final byte without a limit.
  std::thread caller([this] {
    CallerTypes("\x1B");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    CallerTypes("[");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CallerTypes("D");
  });
  EXPECT_EQ(WaitKey(), 0);
  EXPECT_EQ(WaitKey(), 75);
  caller.join();
}

TEST_F(RemoteKeysPtyTest, CallerHangingUpInsideASequenceEndsTheDoor) {
  CallerTypes("\x1B[");
  std::thread caller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(master_);
  });
  EXPECT_EQ(RunUntilEnd([] { WaitKey(); }), 0);
  caller.join();
  master_ = -1;
  EXPECT_NE(ReadFile("TOLV.LOG").find(" Carrier lost.\r\n"), std::string::npos);
}

}  // namespace
