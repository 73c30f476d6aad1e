// measure-output-door: a tiny door built on the kit for the measured run. It starts exactly as
// the vorlap program does (the host platform, the kit's units, StartDoor with the BBS's
// files), does one piece of output work through the kit's normal output path, and ends
// through the exit routine like any door:
//
//   measure-output-door --write FILE [--piece BYTES]
//       the host file's bytes written to standard output (DoorOutput, the whole output
//       chain) in ordinary write calls of BYTES each (default 80, one line of text)
//   measure-output-door --show NAME
//       the text file NAME (a DOS name, as a door names it) shown with ShowTextFile, the
//       stop keys "sS" armed as for a file named in a display code, without the more prompt
//   measure-output-door --read-line
//       the last screen of a door that reads a line: "Press ENTER: ", then a line read from
//       standard input (DoorOutput's line read, which echoes the keys and the Enter)
//   measure-output-door
//       nothing: the door opens and ends (what a call costs without the work)
//
// The options may be given together; the work is done in the order above. The file to write
// is read in one go before the door opens, so the reading costs the figure next to nothing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "base/runtime.h"
#include "door/display/text_file_display.h"
#include "door/output/door_device.h"
#include "door/wiring/door_run.h"
#include "platform/host_platform.h"
#include "util/files.h"
#include "util/multitasker.h"

namespace {

constexpr std::size_t kDefaultPiece = 80;
constexpr std::size_t kLargestPiece = 1 << 20;

struct Work {
  std::string text;  // written to standard output
  std::size_t piece = kDefaultPiece;
  std::string show;  // shown with ShowTextFile, when not empty
  bool read_line = false;
};

// The work named on the command line; false (after a message) when it makes no sense.
bool ReadWork(int argc, char** argv, Work* work) {
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option == "--read-line") {
      work->read_line = true;
      continue;
    }
    if (option != "--write" && option != "--piece" && option != "--show") {
      std::fprintf(stderr, "measure-output-door: unknown option %s\n", argv[i]);
      return false;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "measure-output-door: %s needs a value\n", argv[i]);
      return false;
    }
    std::string value = argv[++i];
    if (option == "--write") {
      std::ifstream in(value, std::ios::binary | std::ios::ate);
      if (!in) {
        std::fprintf(stderr, "measure-output-door: cannot read %s\n", value.c_str());
        return false;
      }
      // In one read, as cat's reading costs its figure little.
      work->text.resize(static_cast<std::size_t>(in.tellg()));
      in.seekg(0);
      in.read(work->text.data(), static_cast<std::streamsize>(work->text.size()));
    } else if (option == "--piece") {
      work->piece = std::strtoul(value.c_str(), nullptr, 10);
      if (work->piece == 0 || work->piece > kLargestPiece) {
        std::fprintf(stderr, "measure-output-door: --piece: 1 to %zu bytes\n", kLargestPiece);
        return false;
      }
    } else {
      work->show = value;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Work work;
  if (!ReadWork(argc, argv, &work)) return 2;
  platform::InstallHostPlatform(argv[0]);
  DetectMultitasker();
  StartKitModules();
  StartFileHelpers();
  StartDoor();
  for (std::size_t at = 0; at < work.text.size(); at += work.piece) {
    DoorWrite(std::string_view(work.text).substr(at, work.piece));
  }
  if (!work.show.empty()) ShowTextFile(ShortText(work.show), ShortText("sS"), 0);
  if (work.read_line) {
    DoorWrite("Press ENTER: ");
    std::string line;
    std::getline(std::cin, line);
  }
  runtime::Halt(0);
}
