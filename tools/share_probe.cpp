// share-probe: one DOS open of a file with a given mode, through the door's own DOS stand-in,
// for the multi-host test (scripts/multi-host.sh): whether an open on one host is refused
// by what an open on another host holds.
//
//   share-probe PATH MODE [--hold]
//
// PATH is a DOS path (DOS_DRIVE_<X> maps the drives), MODE the DOS open mode in hex (20 is
// read, deny write; 42 read-write, deny none). Prints the DOS error number (0 opened, 32
// sharing conflict) on standard output; with --hold the file stays open until standard input
// ends. The exit code is 0 when the open succeeded, 1 when it did not, 2 for bad arguments.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--hold") != 0)) {
    std::fprintf(stderr, "usage: share-probe PATH MODE [--hold]\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long mode = std::strtoul(argv[2], &end, 16);
  if (*end != '\0' || mode > 0xFF) {
    std::fprintf(stderr, "share-probe: MODE is a DOS open mode in hex\n");
    return 2;
  }
  dos::Handle handle = dos::kNoHandle;
  const dos::Error error = dos::Open(argv[1], static_cast<std::uint8_t>(mode), &handle);
  std::printf("%d\n", static_cast<int>(error));
  std::fflush(stdout);
  if (error == dos::kOk && argc == 4) {
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
  }
  if (error == dos::kOk) dos::Close(handle);
  return error == dos::kOk ? 0 : 1;
}
