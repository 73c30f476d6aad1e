/*
 * Checks the one-line activity file of a node and the paging state that decides whether the sysop
 * can be paged. Tests set the configuration record, NodeNumber and the virtual clock, call the
 * functions, and compare the files on the fixture's drive or the returned value. Activity file
 * failures must pass in silence, while a paging state that cannot be written must end the door.
 */
#include "door/bbs/node_presence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/testing/door_fixture.h"

namespace {

class NodePresenceTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    BbsSystemDir = "C:\\RA\\";
    // Puts the RA directory in place, since creating a file does not create its directory.
    WriteFile("RA/CONFIG.RA", "");
  }
  // WriteNodeActivity writes its file when this is set; RemoveNodeActivity does not look at it.
  void MultiLine(bool on) { ConfigRecord.SetByte(config::kMultiLine, on ? 1 : 0); }
  // Gives all seven days the same hours, so that a result does not depend on the weekday of the
  // clock.
  void SetPagingHours(const char* start, const char* end) {
    for (std::size_t day = 0; day < 7; ++day) {
      ConfigRecord.SetText(config::kPagingStart.Entry(day, config::kPagingStride), start);
      ConfigRecord.SetText(config::kPagingEnd.Entry(day, config::kPagingStride), end);
    }
  }
  // 22 December 2026 is a Tuesday.
  void SetTime(int hour, int minute) {
    // The 30 seconds show that just hours and minutes count: 08:00:30 is still "08:00" and so not
    // yet inside a window that starts at 08:00.
    platform_.virtual_clock().Set(2026, 12, 22, hour, minute, 30);
  }
};

TEST_F(NodePresenceTest, ActivityFileHoldsOneLineCutTo70AndIsRemoved) {
  MultiLine(true);
  NodeNumber = 2;
  // The path has no backslash at its end; NodeFilesDir adds it before the file name.
  ConfigRecord.SetText(config::kNodeFilesPath, "C:\\NODES");
  WriteFile("NODES/KEEP", "");

  WriteNodeActivity("Using a door created with TOLV v3.00");
  EXPECT_EQ(ReadFile("NODES/UserDoes.2"), "Using a door created with TOLV v3.00\r\n");

  std::string long_text(75, 'x');
  WriteNodeActivity(ShortText(long_text));
  EXPECT_EQ(ReadFile("NODES/UserDoes.2"), std::string(70, 'x') + "\r\n");

  RemoveNodeActivity();
  EXPECT_FALSE(FileThere("NODES/UserDoes.2"));
  RemoveNodeActivity();  // already gone: silent
}

TEST_F(NodePresenceTest, WithoutANodeFilesDirectoryTheSystemDirectoryIsUsed) {
  MultiLine(true);
  NodeNumber = 1;
  WriteNodeActivity("Voting");
  EXPECT_EQ(ReadFile("RA/UserDoes.1"), "Voting\r\n");
}

// A file may be left over from a time when the system had several lines, so removal works where
// writing does nothing.
TEST_F(NodePresenceTest, SingleLineSystemWritesNoActivityFileButStillRemovesOne) {
  MultiLine(false);
  NodeNumber = 1;
  WriteNodeActivity("Voting");
  EXPECT_FALSE(FileThere("RA/UserDoes.1"));

  WriteFile("RA/UserDoes.1", "left over\r\n");
  RemoveNodeActivity();
  EXPECT_FALSE(FileThere("RA/UserDoes.1"));
}

// The directory does not exist, so both creating and deleting fail; neither may end the door or
// make the directory.
TEST_F(NodePresenceTest, ActivityFileFailuresAreSilent) {
  MultiLine(true);
  ConfigRecord.SetText(config::kNodeFilesPath, "C:\\MISSING\\");
  WriteNodeActivity("Voting");
  RemoveNodeActivity();
  EXPECT_FALSE(FileThere("MISSING"));
}

// Text after the first line is ignored, and a line that is not a number in full, such as "2x",
// counts as 1. The low 8 bits are kept, so 258 gives 258 - 256 = 2, but a number beyond 32 bits
// gives 1.
TEST_F(NodePresenceTest, PageStateFromTheFirstLine) {
  struct Case {
    const char* content;  // nullptr: no file
    std::uint8_t state;
  } cases[] = {
      {nullptr, 1},   {"2\r\n", 2}, {"3", 3},  {"1\r\n3\r\n", 1}, {" 2 \r\n", 2},
      {"abc\r\n", 1}, {"", 1},      {"2x", 1}, {"258\r\n", 2},    {"99999999999\r\n", 1},
  };
  for (const Case& c : cases) {
    if (c.content != nullptr) {
      WriteFile("RA/PageStat.RA", c.content);
    } else {
      // Removes the file an earlier case may have left, which would otherwise supply the state.
      std::remove(HostFile("RA/PageStat.RA").c_str());
    }
    EXPECT_EQ(ReadPageState(), c.state) << (c.content ? c.content : "(no file)");
  }
}

TEST_F(NodePresenceTest, WritePageStateRewritesTheFile) {
  WriteFile("RA/PageStat.RA", "1\r\nold second line\r\n");
  WritePageState(3);
  EXPECT_EQ(ReadFile("RA/PageStat.RA"), "3\r\n");
  EXPECT_EQ(ReadPageState(), 3);
}

// The DOS error from creating the file becomes the exit code of the door.
TEST_F(NodePresenceTest, UnwritablePageStateEndsTheDoorWithItsError) {
  BbsSystemDir = "C:\\NOWHERE\\";
  EXPECT_EQ(RunUntilEnd([] { WritePageState(2); }), 3);  // path not found
}

// Times are compared as texts. From 22:00 to 06:00 the start is not before the end, so a time
// after the start or before the end will do: "05:59" is below "06:00" and passes, "12:00" is
// neither.
TEST_F(NodePresenceTest, SysopAvailableFollowsStateAndPagingHours) {
  struct Case {
    const char* start;
    const char* end;
    int hour, minute;
    const char* state;  // PageStat.RA content, nullptr: no file
    bool available;
  } cases[] = {
      {"08:00", "22:00", 12, 0, nullptr, true},
      {"08:00", "22:00", 8, 0, nullptr, false},  // both ends excluded
      {"08:00", "22:00", 22, 0, nullptr, false},
      {"08:00", "22:00", 23, 0, nullptr, false},
      {"08:00", "22:00", 7, 59, nullptr, false},
      {"22:00", "06:00", 23, 30, nullptr, true},  // across midnight
      {"22:00", "06:00", 5, 59, nullptr, true},
      {"22:00", "06:00", 12, 0, nullptr, false},
      {"22:00", "06:00", 6, 0, nullptr, false},
      {"00:00", "00:00", 0, 0, nullptr, false},  // equal: every minute but that one
      {"00:00", "00:00", 0, 1, nullptr, true},
      {"00:00", "00:00", 23, 59, nullptr, true},
      {"08:00", "22:00", 12, 0, "2", false},  // paging off
      {"08:00", "22:00", 23, 0, "3", true},   // paging on at any hour
      {"08:00", "22:00", 23, 0, "1", false},
      {"08:00", "22:00", 12, 0, "0", true},  // other numbers: the paging hours
      {"08:00", "22:00", 23, 0, "7", false},
      {"08:00", "22:00", 12, 0, "x", true},
  };
  for (const Case& c : cases) {
    SetPagingHours(c.start, c.end);
    SetTime(c.hour, c.minute);
    if (c.state != nullptr) {
      WriteFile("RA/PageStat.RA", std::string(c.state) + "\r\n");
    } else {
      std::remove(HostFile("RA/PageStat.RA").c_str());
    }
    EXPECT_EQ(SysopAvailable(), c.available)
        << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute << " state "
        << (c.state ? c.state : "none");
  }
}

// Sunday is day 0. Noon lies inside Tuesday's own 10:00 to 20:00 but outside the 08:00 to 09:00
// that Wednesday keeps, so reading the wrong day's entry would turn a result around.
TEST_F(NodePresenceTest, PagingHoursAreTodays) {
  SetPagingHours("08:00", "09:00");
  // Tuesday is day 2.
  ConfigRecord.SetText(config::kPagingStart.Entry(2, config::kPagingStride), "10:00");
  ConfigRecord.SetText(config::kPagingEnd.Entry(2, config::kPagingStride), "20:00");
  SetTime(12, 0);
  EXPECT_TRUE(SysopAvailable());
  platform_.virtual_clock().Set(2026, 12, 23, 12, 0, 0);  // Wednesday
  EXPECT_FALSE(SysopAvailable());
}

}  // namespace
