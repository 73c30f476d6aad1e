/*
 * Checks the sysop attach against a scripted terminal, which keeps what the door hands the host:
 * home directory, node, caller and activity. One test follows a node from before the run is open
 * to its later activity texts; the other has the host refuse and looks for the reason in the log.
 */
#include "door/bbs/sysop_attach.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/bbs/node_presence.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"

namespace {

class SysopAttachTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    std::filesystem::create_directories(HostFile("POLL"));
    // Both tests look for the log under this name, one for its absence.
    ConfigRecord.SetText(config::kLogFileName, "C:\\TOLV.LOG");
    CallerRecordForTests().SetText(exitinfo::kName, "John Doe");
    NodeNumber = 3;
  }
  testing_platform::ScriptedTerminal& Terminal() { return platform_.keys(); }
};

TEST_F(SysopAttachTest, TheNodeOpensUnderTheHomeDirectoryOnceTheRunIsOpen) {
  OpenSysopAttach("C:\\POLL\\");
  // DoorOpen is still false here, so the call returns before reaching the host.
  EXPECT_EQ(Terminal().views_home, "") << "not before the door run is open";

  DoorOpen = true;
  OpenSysopAttach("C:\\POLL\\");
  EXPECT_EQ(std::filesystem::path(Terminal().views_home).lexically_normal(),
            std::filesystem::path(HostFile("POLL")).lexically_normal());
  EXPECT_EQ(Terminal().views_node, 3);
  EXPECT_EQ(Terminal().described_caller, "John Doe");
  EXPECT_EQ(Terminal().described_activity, kDoorNodeActivity);
  EXPECT_FALSE(FileThere("TOLV.LOG"));

  // The node's activity, on a single-line system too, cut as the activity file is.
  WriteNodeActivity("Beantwoord de Vorlap");
  EXPECT_EQ(Terminal().described_activity, "Beantwoord de Vorlap");
  // 80 characters exceed the limit of 70, so the last ten are dropped before the host sees the
  // text.
  WriteNodeActivity(ShortText::Repeat('x', 80));
  EXPECT_EQ(Terminal().described_activity, std::string(kActivityTextLimit, 'x'));
}

TEST_F(SysopAttachTest, ANodeThatCannotBeAttachedSaysWhyInTheLog) {
  DoorOpen = true;
  // Makes the open fail with this text as its reason.
  Terminal().views_refused = "a door runs on node 3 already";
  OpenSysopAttach("C:\\POLL\\");
  EXPECT_NE(ReadFile("TOLV.LOG").find("No sysop attach: a door runs on node 3 already"),
            std::string::npos)
      << ReadFile("TOLV.LOG");
}

}  // namespace
