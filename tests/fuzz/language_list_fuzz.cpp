// Fuzz target for Language.Ra: any bytes as the language list, with a caller's language
// number that the input chooses, beside a few .RAL files (two good ones, one too short to
// hold its count). Choosing the language must leave every file as it was and end the
// program only with the read error of a .RAL file too short for its count; the language
// kept must be the caller's, language 1 or the default file, with the caller record and
// LanguageRecord saying which; texts and dates fetched afterwards must not crash, and
// closing the language must leave no file open.
//
// Input: the caller's language number (byte), then Language.Ra.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/bbs/language.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "tests/bbs_standin.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = fuzz_support;

namespace {

struct RalFiles {
  std::string english;
  std::string dutch;
  std::string tiny;
};

const RalFiles& WriteRalFiles() {
  static const RalFiles files = [] {
    RalFiles made;
    made.english = bbs_standin::BuildRal(bbs_standin::DefaultLanguage().texts);
    made.dutch = bbs_standin::BuildRal({{1, 0, "J Ja"},
                                        {2, 0, "N Nee"},
                                        {68, 14, "JN= Verder? [Ja/nee/=]"},
                                        {384, 0, "jan"},
                                        {395, 0, "dec"}});
    made.tiny = std::string(1, '\x05');
    fs::WriteHostFile("ENGLISH.RAL", made.english);
    fs::WriteHostFile("DUTCH.RAL", made.dutch);
    fs::WriteHostFile("TINY.RAL", made.tiny);
    return made;
  }();
  return files;
}

void CheckRalFilesKept(const RalFiles& files) {
  fs::Check(fs::ReadHostFile("ENGLISH.RAL") == files.english &&
                fs::ReadHostFile("DUTCH.RAL") == files.dutch &&
                fs::ReadHostFile("TINY.RAL") == files.tiny,
            "a .RAL file changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::FreshProgram();
  const RalFiles& ral_files = WriteRalFiles();
  fs::InputBytes input(data, size);
  const std::uint8_t language = input.Byte();
  const std::string list(input.Rest());
  fs::WriteHostFile("Language.Ra", list);
  fs::RemoveHostFile("TOLV.LOG");
  ConfigRecord.SetText(config::kLogFileName, ShortText("C:\\TOLV.LOG"));
  BbsSystemDir = "C:\\";
  CallerRecordForTests().SetByte(exitinfo::kLanguage, language);
  const int descriptors = fs::OpenDescriptors();

  const int ended = fs::RunUntilEnd(LoadLanguage);
  fs::Check(fs::ReadHostFile("Language.Ra") == list, "choosing the language changed Language.Ra");
  CheckRalFilesKept(ral_files);
  if (ended != -1) {
    fs::Check(ended == 100, "choosing the language ended other than with a read error");
    CloseLanguage();
    fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open after the end");
    return 0;
  }

  // The caller record keeps the number asked for (language 0 counting as 1) unless the
  // default file is used; LanguageRecord is the record used: the caller's or language 1's.
  const std::uint8_t kept = ExitInfoRecord.Byte(exitinfo::kLanguage);
  const std::uint8_t asked = language == 0 ? 1 : language;
  if (kept == 0) {
    fs::Check(LanguageName() == "Default", "the default file is not named Default");
    fs::Check(LanguageRecord.Text(languagera::kRalFile) == "ENGLISH.RAL",
              "the default file is not the one used");
  } else {
    fs::Check(kept == asked, "the caller record names another language");
    const std::string record(reinterpret_cast<const char*>(LanguageRecord.data()),
                             LanguageRecord.size());
    auto is_record = [&](std::size_t number) {
      const std::size_t at = (number - 1) * languagera::kSize;
      return at + languagera::kSize <= list.size() && record == list.substr(at, languagera::kSize);
    };
    fs::Check(is_record(asked) || is_record(1), "LanguageRecord is not a record of the list");
  }

  for (std::uint16_t n : {0, 1, 2, 68, 383, 384, 395, 396, 65535}) GetLanguageText(n);
  for (std::uint8_t format = 0; format <= 5; ++format) FormatDate("12-25-96", format);
  CloseLanguage();
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  CheckRalFilesKept(ral_files);
  return 0;
}
