/*
 * Runs four resets in turn, the kit's before the poll's own three.
 */
#include "poll/poll_state.h"

#include "door/wiring/door_state.h"
#include "poll/poll_file.h"
#include "poll/poll_home.h"
#include "poll/poll_program.h"

void ResetPollState() {
  ResetDoorState();
  ResetPoll();
  ResetPollProgram();
  ResetPollHome();
}
