// Fuzz target for the caller's bytes through the keyboard decoder: any bytes from the caller's
// terminal, all waiting in the driver, read key by key with the door run open, optionally with
// the sysop typing ordinary keys in between. The keys read from the caller must be exactly the
// decoding of the bytes (doorway pairs, WordStar keys, DEL, ANSI cursor sequences, ESC with
// or without a byte after it, every other byte itself), the sysop's keys must all arrive,
// and the scan code of a caller's extended key must follow its 0 even when a sysop key came
// in between. Bytes that end inside "ESC [" leave the decoder waiting for the final byte:
// the caller then hangs up, and the door must end (carrier lost, exit code 0) with the keys
// before it read as decoded. A sysop key that is waiting during that wait ends it instead,
// with ESC and "[" queued as they came (as the keyboard documents): the caller's keys are
// then the decoding followed by those two, and every sysop key arrives.
//
// Input: a byte of bits (bit 0: the sysop types a key after every caller's 0 of an extended
// key and after every fifth key), then the caller's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/output/door_device.h"
#include "door/output/status_line.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/serial/fossil_link.h"
#include "door/wiring/door_run.h"
#include "platform/bios/bios.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = fuzz_support;

namespace {

struct Decoded {
  std::vector<std::uint8_t> keys;
  // keys[i] is the 0 of an extended key whose scan code is keys[i + 1].
  std::vector<bool> pair_start;
  // The bytes end inside "ESC [": the decoder is left waiting for the final byte.
  bool unfinished = false;
  // How many keys the caller may send: the decoding, and when the bytes end inside "ESC ["
  // while the sysop types, the ESC and "[" that a sysop key's end of the wait queues.
  std::size_t MostKeys(bool sysop_types) const {
    return keys.size() + (unfinished && sysop_types ? 2 : 0);
  }

  void Key(std::uint8_t key) {
    keys.push_back(key);
    pair_start.push_back(false);
  }
  void Extended(std::uint8_t scan_code) {
    keys.push_back(0);
    pair_start.push_back(true);
    keys.push_back(scan_code);
    pair_start.push_back(false);
  }
};

// The extended key of a WordStar control key (Ctrl-A, C, F, G, R, V) or DEL; 0 for none.
std::uint8_t ControlKey(std::uint8_t b) {
  struct Control {
    std::uint8_t byte, scan_code;
  };
  constexpr Control kControls[] = {{1, 115}, {3, 81},  {6, 116}, {7, 83},
                                   {18, 73}, {22, 82}, {127, 83}};
  for (const Control& control : kControls) {
    if (control.byte == b) return control.scan_code;
  }
  return 0;
}

// The caller's bytes decoded by the table of the keyboard's key form, all bytes waiting.
Decoded Decode(const std::string& bytes) {
  Decoded out;
  std::size_t at = 0;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  while (at < bytes.size()) {
    const std::uint8_t b = byte(at++);
    if (const std::uint8_t scan_code = ControlKey(b); scan_code != 0) {
      out.Extended(scan_code);
      continue;
    }
    switch (b) {
      case 0:
        if (at < bytes.size()) out.Extended(byte(at++));
        break;
      case 27: {
        if (at == bytes.size()) {
          out.Key(27);
          break;
        }
        const std::uint8_t second = byte(at++);
        if (second != '[') {
          out.Key(27);
          out.Key(second);
          break;
        }
        if (at == bytes.size()) {
          out.unfinished = true;
          return out;
        }
        const std::uint8_t final_byte = byte(at++);
        const std::string cursor_finals = "ABCDHK";
        const std::uint8_t cursor_keys[] = {72, 80, 77, 75, 71, 79};
        const std::size_t found = cursor_finals.find(static_cast<char>(final_byte));
        if (found != std::string::npos) {
          out.Extended(cursor_keys[found]);
        } else {
          out.Key(27);
          out.Key('[');
          out.Key(final_byte);
        }
        break;
      }
      default:
        out.Key(b);
        break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing_platform::TestPlatform& platform = fs::FreshProgram();
  testing_platform::ScriptedFossil& caller = platform.caller();
  fs::InputBytes input(data, size);
  const bool sysop_types = (input.Byte() & 1) != 0;
  const std::string bytes(input.Rest());
  const Decoded expected = Decode(bytes);
  fs::RemoveHostFile("TOLV.LOG");

  ConfigRecord.SetText(config::kLogFileName, ShortText("C:\\TOLV.LOG"));
  CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 30000);
  SetStatusPage(kStatusOff);
  DoorOpen = true;
  LocalMode = false;
  FossilPort = 0;
  DoorInstall();
  caller.Send(bytes);
  // The caller hangs up once every byte has been taken: only a wait for more bytes idles.
  platform.on_idle = [&caller] {
    if (caller.incoming.empty()) caller.carrier = false;
  };

  std::vector<std::uint8_t> remote;
  std::size_t local_keys = 0;
  std::size_t local_pushed = 0;
  const int ended = fs::RunUntilEnd([&] {
    CallWatch();
    InstallDefaultHandlers();
    bool scan_code_next = false;
    std::size_t polls = 0;
    while (!caller.incoming.empty() || !RemoteKeyQueue.empty() || !LocalKeyQueue.empty() ||
           bios::KeyPressed()) {
      fs::Check(++polls < 4 * bytes.size() + 1000, "the keys never drained");
      if (!KeyAvailable()) continue;
      const std::uint8_t key = WaitKey();
      if (LastKeyWasLocal) {
        fs::Check(!scan_code_next, "a sysop key came between a 0 and its scan code");
        ++local_keys;
        continue;
      }
      scan_code_next = false;
      remote.push_back(key);
      const std::size_t index = remote.size() - 1;
      fs::Check(index < expected.MostKeys(sysop_types), "more keys than the bytes decode to");
      const bool pair = index < expected.keys.size() && expected.pair_start[index];
      if (sysop_types && (pair || remote.size() % 5 == 0)) {
        platform.keys().Push("x");
        ++local_pushed;
      }
      scan_code_next = pair;
    }
  });
  platform.on_idle = nullptr;
  DoorRemove();

  const std::size_t decoded = std::min(remote.size(), expected.keys.size());
  const bool prefix = std::equal(remote.begin(), remote.begin() + decoded, expected.keys.begin());
  fs::Check(prefix, "a caller's key is not the decoding of the bytes");
  if (expected.unfinished && remote.size() > expected.keys.size()) {
    // A sysop key ended the wait for the final byte: ESC and "[" as they came, then the sysop's
    // keys, and the door goes on until it notices the hang-up.
    const std::vector<std::uint8_t> as_they_came = {27, '['};
    fs::Check(std::equal(remote.begin() + decoded, remote.end(), as_they_came.begin(),
                         as_they_came.end()),
              "a sysop key's end of the wait did not queue ESC and \"[\" as they came");
    fs::Check(ended == -1 || (ended == 0 && !caller.carrier),
              "the door ended other than by the hang-up");
    fs::Check(ended != -1 || local_keys == local_pushed, "keys of the sysop were lost");
    return 0;
  }
  if (expected.unfinished) {
    fs::Check(ended == 0 && !caller.carrier, "an unfinished sequence did not end the call");
    return 0;
  }
  fs::Check(ended == -1, "the door ended while reading keys");
  fs::Check(remote.size() == expected.keys.size(), "keys of the caller were lost");
  fs::Check(local_keys == local_pushed, "keys of the sysop were lost");
  return 0;
}
