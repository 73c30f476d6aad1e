// The door fixture for the poll's tests: every case starts from a fresh program of the poll
// door, the kit's state and the poll's own reset (ResetPollState).
#pragma once

#include "door/testing/door_fixture.h"
#include "poll/poll_state.h"

class PollFixture : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ResetPollState();
  }
};
