// Fuzz target for the readers of other BBSes' drop files: any bytes as the lines of a
// DOOR32.SYS, DOOR.SYS or DORINFOn.DEF. Reading never fails; the record it leaves is one the
// kit can work on: at least a minute left, a local call exactly when its speed is 0 and then
// without a port or a line, a remote one on a port from 1, a line only for a telnet socket,
// a node from 1, a problem line for every unreadable line and for an unusable file.
//
// Input: a byte choosing the format (and with bit 2 the caller on standard input and
// output), then the file's text, split at line feeds.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "door/records/drop_file_readers.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = fuzz_support;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::InputBytes input(data, size);
  const std::uint8_t choice = input.Byte();
  // The links the host names: the command line's, FOSSIL_COM1, a live socket for any handle.
  CallerLinks links;
  links.command_line = (choice & 4) != 0;
  if ((choice & 8) != 0) links.named = [](std::uint8_t com_port) { return com_port == 1; };
  if ((choice & 16) != 0) links.connected_socket = [](std::int64_t) { return true; };
  std::vector<ShortText> lines;
  std::string_view text = input.Rest();
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, std::min<std::size_t>(end, ShortText::capacity())));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  ExitInfoImage record;
  FillDropFileDefaults(&record);
  DropFileReading reading;
  switch (choice % 3) {
    case 0:
      reading = ReadDoor32Sys(lines, links, &record);
      break;
    case 1:
      reading = ReadDoorSys(lines, links, &record);
      break;
    default:
      reading = ReadDorInfo(lines, static_cast<std::uint8_t>(1 + choice % 9), links, &record);
      break;
  }
  const DropFileCall& call = reading.call;
  fs::Check(reading.caller_found || !reading.problems.empty(), "unusable without a word");
  if (!reading.caller_found) return 0;
  fs::Check(record.Word(exitinfo::kTimeLimit) >= 1, "no minute left");
  fs::Check(record.Word(exitinfo::kTimeLimit) <= 1440, "more than a day left");
  fs::Check(call.node >= 1, "node 0");
  const bool local = record.Word(exitinfo::kBaudRate) == 0;
  fs::Check(local == (call.com_port == 0), "a local call with a port, or a remote one without");
  fs::Check(!local || call.line.empty(), "a local call with a line");
  fs::Check(call.line.empty() || call.line.Sub(0, 7) == "telnet:", "a line not a socket's");
  fs::Check(!links.command_line || (!local && call.com_port == 1 && call.line.empty()),
            "the command line's line not the call's COM1");
  fs::Check(reading.no_line.empty() || (!local && !links.command_line),
            "no line for a local call or beside the command line's");
  return 0;
}
