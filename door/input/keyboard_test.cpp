#include "door/input/keyboard.h"

#include <gtest/gtest.h>

#include "door/run/door_run.h"
#include "door/serial/fossil_link.h"
#include "platform/testing/door_fixture.h"

namespace {

class KeyboardTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    DoorOpen = true;
    FossilPort = 0;
  }
};

TEST_F(KeyboardTest, LocalKeysComeFirstButARemotePairStaysTogether) {
  platform_.caller().Send(std::string("\0H", 2));  // an extended key from the caller
  platform_.caller().Send("r");
  while (RemoteKeyQueue.size() < 3) KeyAvailable();
  EXPECT_EQ(WaitKey(), 0);
  EXPECT_FALSE(LastKeyWasLocal);
  platform_.keys().Push("L");
  EXPECT_EQ(WaitKey(), 'H');  // the scan code follows its 0 even with a local key waiting
  EXPECT_EQ(WaitKey(), 'L');
  EXPECT_TRUE(LastKeyWasLocal);
  EXPECT_EQ(WaitKey(), 'r');
}

TEST_F(KeyboardTest, ReadAllowedKeySwallowsOthersAndExtendedKeysWhole) {
  platform_.keys().Push("y");
  platform_.keys().PushExtended('Y');  // an extended key whose scan code is "Y" itself
  platform_.keys().Push("Y");
  EXPECT_EQ(ReadAllowedKey("YN"), 'Y');
  EXPECT_TRUE(LocalKeyQueue.empty());
  EXPECT_FALSE(platform_.keys().KeyWaiting());
}

TEST_F(KeyboardTest, FullQueueLeavesKeysWithTheDriver) {
  platform_.caller().Send(std::string(260, 'k'));
  for (int i = 0; i < 300; ++i) KeyAvailable();
  EXPECT_EQ(RemoteKeyQueue.size(), kKeyQueueLimit);
  EXPECT_EQ(platform_.caller().incoming.size(), 10u);
  LocalMode = true;  // no caller line: nothing is read from the driver
  WaitKey();
  KeyAvailable();
  EXPECT_EQ(platform_.caller().incoming.size(), 10u);
  FlushInput();
  EXPECT_TRUE(RemoteKeyQueue.empty());
}

TEST_F(KeyboardTest, BeforeTheRunOpensOnlyTheBiosKeyboardIsRead) {
  DoorOpen = false;
  platform_.caller().Send("r");
  EXPECT_FALSE(KeyAvailable());
  platform_.keys().Push("k");
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(WaitKey(), 'k');
  EXPECT_TRUE(RemoteKeyQueue.empty());
}

}  // namespace
