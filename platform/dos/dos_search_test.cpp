/*
 * Checks the wildcard matcher by itself, then whole searches over a small set of real files. Names
 * drives FindFirst and FindNext to the end and returns the names in the order given, so a
 * comparison covers both the choice of entries and their sorting. The later tests hold a SearchRec
 * themselves, to look at its fields or to delete files between two steps. They depend on the list
 * being taken in FindFirst while each entry's attributes are read only when its turn comes.
 */
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

#include "door/testing/door_fixture.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {

TEST(DosWildcards, MatchLikeDosOnLongHostNames) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", "VRAAG.DAT", true},
      {"*.DAT", "vraag.dat", true},
      {"*.DAT", "VRAAG.$$$", false},
      {"*.TXT", "a.b.txt", true},
      {"VRAAG.*", "VRAAG", true},
      {"VRAAG.*", "VRAAG.DAT", true},
      {"VRAAG.*", "VRAAGX", false},
      {"????????.???", "VRAAG.DAT", true},
      {"?????", "VRAAG", true},
      {"????", "VRAAG", false},
      {"A?", "A", true},
      {"A?B", "A.B", false},
      {"A?B", "AB", false},
      {"*.", "README", true},
      {"*.", "VRAAG.DAT", false},
      {"V*G.D?T", "vraag.dat", true},
      {"CONFIG.RA", "config.ra", true},
      {"CONFIG.RA", "config.rax", false},
      {"USERDOES.?", "UserDoes.2", true},
      {"USERDOES.?", "UserDoes.12", false},
      {"*.BBS", "EXITINFO.BBS.bak", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos::internal::MatchNameForTest(c.pattern, c.name), c.match)
        << c.pattern << " / " << c.name;
  }
}

class DosSearchTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    // Each entry serves a rule: one name starts with a dot, one has two dots, one is 20 characters
    // long and so over the limit of 12, and SUB is a directory.
    for (const char* name : {"VRAAG.DAT", "vraag.$$$", "README", ".hidden", "a.b.c", "Config.RA",
                             "LongHostFileName.txt", "SUB/inner.txt"}) {
      WriteFile(name, "12345");
    }
    ASSERT_EQ(chmod(HostFile("README").c_str(), 0444), 0);
  }

  // With first_error given, it receives FindFirst's result and the caller judges it. Without it,
  // the search must end in kNoMoreFiles, so an error such as a bad path cannot pass for an empty
  // list.
  std::vector<std::string> Names(const char* pattern, std::uint8_t mask,
                                 dos::Error* first_error = nullptr) {
    std::vector<std::string> names;
    dos::SearchRec rec;
    dos::Error error = dos::FindFirst(pattern, mask, &rec);
    if (first_error != nullptr) *first_error = error;
    for (; error == dos::kOk; error = dos::FindNext(&rec)) names.push_back(rec.name.str());
    if (first_error == nullptr) {
      EXPECT_EQ(error, dos::kNoMoreFiles) << pattern;
    }
    return names;
  }
  using Names_t = std::vector<std::string>;
};

TEST_F(DosSearchTest, AttributeMasksChooseTheEntries) {
  // Byte order; the long name is never listed; read-only files are plain files.
  EXPECT_EQ(Names("*.*", 0), (Names_t{"Config.RA", "README", "VRAAG.DAT", "a.b.c", "vraag.$$$"}));
  // The archive bit changes nothing: FindNext holds back entries only for the hidden, system and
  // directory bits.
  EXPECT_EQ(Names("*.*", dos::kArchive), Names("*.*", 0));
  EXPECT_EQ(Names("*", dos::kHidden),
            (Names_t{".hidden", "Config.RA", "README", "VRAAG.DAT", "a.b.c", "vraag.$$$"}));
  EXPECT_EQ(Names("C:\\*.*", dos::kDirectory),
            (Names_t{"Config.RA", "README", "SUB", "VRAAG.DAT", "a.b.c", "vraag.$$$"}));
  EXPECT_EQ(Names("vraag.*", dos::kAnyFile), (Names_t{"VRAAG.DAT", "vraag.$$$"}));
  EXPECT_EQ(Names("sub", dos::kAnyFile), (Names_t{"SUB"}));
  EXPECT_EQ(Names("sub", 0), (Names_t{}));
  // A subdirectory lists "." and ".." to a directory search, as DOS does; a drive root not.
  EXPECT_EQ(Names("SUB\\*.*", dos::kDirectory), (Names_t{".", "..", "inner.txt"}));

  dos::Error error;
  EXPECT_EQ(Names("*.*", dos::kVolumeId, &error), (Names_t{}));
  EXPECT_EQ(error, dos::kNoMoreFiles);
  // The directory exists but nothing matches, so FindFirst passes on FindNext's kNoMoreFiles
  // rather than kFileNotFound.
  Names("*.XYZ", dos::kAnyFile, &error);
  EXPECT_EQ(error, dos::kNoMoreFiles);
  Names("NOWHERE\\*.*", dos::kAnyFile, &error);
  EXPECT_EQ(error, dos::kPathNotFound);
  Names("Q:\\*.*", dos::kAnyFile, &error);
  EXPECT_EQ(error, dos::kInvalidDrive);
}

TEST_F(DosSearchTest, RecordsCarryAttributesSizeAndDosTime) {
  struct tm local {};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 14;
  local.tm_min = 30;
  local.tm_sec = 21;
  // Lets mktime work out summer time, so that localtime_r in the search gives back 14:30:21 in the
  // zone the test runs in.
  local.tm_isdst = -1;
  struct utimbuf times {};
  times.actime = times.modtime = mktime(&local);
  ASSERT_EQ(utime(HostFile("README").c_str(), &times), 0);

  dos::SearchRec rec;
  ASSERT_EQ(dos::FindFirst("readme", 0, &rec), dos::kOk);
  EXPECT_EQ(rec.name, "README");
  EXPECT_EQ(rec.attributes, dos::kReadOnly | dos::kArchive);
  EXPECT_EQ(rec.size, 5u);
  // The year counts from 1980 and the month from 1, so tm_mon 2 is packed as 3. Seconds are kept
  // in twos: 21 / 2 is 10, which reads back as 20.
  std::uint32_t date = (2024 - 1980) << 9 | 3 << 5 | 5;
  std::uint32_t time = 14 << 11 | 30 << 5 | 21 / 2;
  EXPECT_EQ(rec.time, date << 16 | time);

  ASSERT_EQ(dos::FindFirst(".HIDDEN", dos::kHidden, &rec), dos::kOk);
  EXPECT_EQ(rec.attributes, dos::kHidden | dos::kArchive);
  ASSERT_EQ(dos::FindFirst("SUB", dos::kDirectory, &rec), dos::kOk);
  EXPECT_EQ(rec.attributes, dos::kDirectory);
}

TEST_F(DosSearchTest, AFileThatVanishesDuringASearchIsSkipped) {
  dos::SearchRec rec;
  ASSERT_EQ(dos::FindFirst("*.*", 0, &rec), dos::kOk);
  EXPECT_EQ(rec.name, "Config.RA");
  // README is already in the pending list; its stat fails when its turn comes, and the same
  // FindNext call goes on to VRAAG.DAT.
  ASSERT_EQ(unlink(HostFile("README").c_str()), 0);
  ASSERT_EQ(dos::FindNext(&rec), dos::kOk);
  EXPECT_EQ(rec.name, "VRAAG.DAT");
  ASSERT_EQ(unlink(HostFile("a.b.c").c_str()), 0);
  ASSERT_EQ(dos::FindNext(&rec), dos::kOk);
  EXPECT_EQ(rec.name, "vraag.$$$");
  // Found, then gone before the open.
  ASSERT_EQ(unlink(HostFile("vraag.$$$").c_str()), 0);
  dos::Handle handle;
  EXPECT_EQ(dos::Open(ShortText(rec.name), dos::kAccessRead, &handle), dos::kFileNotFound);
  EXPECT_EQ(dos::FindNext(&rec), dos::kNoMoreFiles);
  EXPECT_EQ(dos::FindNext(&rec), dos::kNoMoreFiles);
}

}  // namespace
