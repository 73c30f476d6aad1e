/* measure-bare: the bare programs the measured run holds the door against. Plain C with only
 * the C library, started exactly as the door is (the caller's line inherited as descriptor
 * 3, in a session of its own), so that what they cost is what any program costs here.
 *
 *   measure-bare byte    writes one byte on descriptor 3 and ends (start-up)
 *   measure-bare echo    sends back every byte that arrives on descriptor 3 (round trips)
 *   measure-bare wait    waits in poll() on descriptor 3 without a timeout until the line
 *                        closes (a waiting node: wake-ups, CPU, memory)
 *   measure-bare tick    the same with a 55 ms timeout, one PC timer tick (a node that
 *                        wakes on every tick)
 */
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

enum { kLine = 3, kTickMs = 55 };

static int SendByte(void) {
  char byte = 'x';
  return write(kLine, &byte, 1) == 1 ? 0 : 1;
}

static int Echo(void) {
  char buffer[256];
  for (;;) {
    ssize_t got = read(kLine, buffer, sizeof buffer);
    if (got <= 0) return 0;
    if (write(kLine, buffer, (size_t)got) != got) return 1;
  }
}

/* Until the caller hangs up; bytes that arrive are read and dropped. */
static int Wait(int timeout_ms) {
  for (;;) {
    struct pollfd line = {kLine, POLLIN, 0};
    int ready = poll(&line, 1, timeout_ms);
    if (ready < 0 && errno != EINTR) return 1;
    if (ready > 0) {
      char buffer[256];
      if (read(kLine, buffer, sizeof buffer) <= 0) return 0;
    }
  }
}

int main(int argc, char** argv) {
  const char* mode = argc == 2 ? argv[1] : "";
  if (strcmp(mode, "byte") == 0) return SendByte();
  if (strcmp(mode, "echo") == 0) return Echo();
  if (strcmp(mode, "wait") == 0) return Wait(-1);
  if (strcmp(mode, "tick") == 0) return Wait(kTickMs);
  static const char kUsage[] =
      "usage: measure-bare byte|echo|wait|tick (the line is descriptor 3)\n";
  (void)!write(2, kUsage, sizeof kUsage - 1);
  return 2;
}
