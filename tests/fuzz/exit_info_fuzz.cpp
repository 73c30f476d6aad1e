// Fuzz target for EXITINFO.BBS: any bytes as the caller record. Reading must leave the file
// as it was and take its bytes into the image exactly (a short file leaves zeros behind it,
// a time limit of 0 reads as 1 minute); writing it back must put the whole 2363-byte image
// at the front of the file, stamped with the time of writing, and keep every byte behind it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/output/terminal.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = fuzz_support;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::FreshProgram();
  const std::string file(reinterpret_cast<const char*>(data), size);
  fs::WriteHostFile("EXITINFO.BBS", file);
  ExitInfoPath = "C:\\EXITINFO.BBS";
  const int descriptors = fs::OpenDescriptors();

  fs::Check(fs::RunUntilEnd(ReadExitInfo) == -1, "reading an existing EXITINFO.BBS ended");
  fs::Check(fs::ReadHostFile("EXITINFO.BBS") == file, "reading changed EXITINFO.BBS");
  fs::Check(ExitInfoWasRead, "the record was not marked as read");

  std::string expected = file.substr(0, exitinfo::kSize);
  expected.resize(exitinfo::kSize, '\0');
  if (expected[exitinfo::kTimeLimit] == 0 && expected[exitinfo::kTimeLimit + 1] == 0) {
    expected[exitinfo::kTimeLimit] = 1;
  }
  const std::string image(reinterpret_cast<const char*>(CallerRecordForTests().data()),
                          ExitInfoRecord.size());
  fs::Check(image == expected, "the image is not the file's bytes");
  fs::Check(UseAnsi == ((expected[exitinfo::kAttribute] & exitinfo::kAnsiBit) != 0),
            "ANSI does not follow the terminal bit");
  fs::Check(UseAvatar == ((expected[exitinfo::kAttribute2] & exitinfo::kAvatarBit) != 0),
            "AVATAR does not follow the terminal bit");

  fs::Check(fs::RunUntilEnd(WriteExitInfo) == -1, "writing EXITINFO.BBS ended");
  // The time of writing, a five-character text: the clock stands at 12:34:56.
  expected.replace(exitinfo::kTimeOfCreation.offset, exitinfo::kTimeOfCreation.capacity + 1,
                   std::string("\x05"
                               "12:34"));
  if (file.size() > exitinfo::kSize) expected += file.substr(exitinfo::kSize);
  fs::Check(fs::ReadHostFile("EXITINFO.BBS") == expected, "the file written is not the image");
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  return 0;
}
