/*
 * Answers the DOS file, directory and process calls without touching the host's files. Requests to
 * open, change or run something return kInvalidFunction, while queries give fixed or empty
 * answers. No state is kept between calls, so their order doesn't matter. The time alone comes
 * from elsewhere, the current platform's clock.
 */
#include "platform/dos/dos.h"

namespace dos {

// The handle is set even on failure, so the caller never keeps an indeterminate or earlier value.
Error Open(const ShortText&, std::uint8_t, Handle* handle) {
  *handle = kNoHandle;
  return kInvalidFunction;
}
Error Create(const ShortText&, std::uint8_t, Handle* handle) {
  *handle = kNoHandle;
  return kInvalidFunction;
}
Error CreateNew(const ShortText&, std::uint8_t, Handle* handle) {
  *handle = kNoHandle;
  return kInvalidFunction;
}
// Zeroing the count means a caller that adds up *done sees no progress; the buffer stays
// untouched.
Error Read(Handle, void*, std::size_t, std::size_t* done) {
  *done = 0;
  return kInvalidFunction;
}
Error Write(Handle, const void*, std::size_t, std::size_t* done) {
  *done = 0;
  return kInvalidFunction;
}
// The position result isn't written here, so callers must check the error before using it.
Error Seek(Handle, std::int64_t, int, std::uint32_t*) { return kInvalidFunction; }
Error FileSize(Handle, std::uint32_t*) { return kInvalidFunction; }
Error Truncate(Handle) { return kInvalidFunction; }
Error LockRegion(Handle, std::uint32_t, std::uint32_t, bool) { return kInvalidFunction; }
Error UnlockRegion(Handle, std::uint32_t, std::uint32_t) { return kInvalidFunction; }
Error Commit(Handle) { return kInvalidFunction; }
Error Close(Handle) { return kInvalidFunction; }
Error Delete(const ShortText&) { return kInvalidFunction; }
Error Rename(const ShortText&, const ShortText&) { return kInvalidFunction; }
Error ReplaceFile(const ShortText&, const ShortText&) { return kInvalidFunction; }
Error GetAttributes(const ShortText&, std::uint8_t*) { return kInvalidFunction; }
Error SetAttributes(const ShortText&, std::uint8_t) { return kInvalidFunction; }
Error MakeDirectory(const ShortText&) { return kInvalidFunction; }
Error RemoveDirectory(const ShortText&) { return kInvalidFunction; }
Error FindFirst(const ShortText&, std::uint8_t, SearchRec*) { return kInvalidFunction; }
// A search loop ends here with the ordinary end-of-list code, not a failure.
Error FindNext(SearchRec*) { return kNoMoreFiles; }
// Drives count from A = 0, so 2 is C, matching the "C:\\" that GetCurrentDirectory gives for
// whichever drive is asked.
std::uint8_t CurrentDrive() { return 2; }
Error SetCurrentDrive(std::uint8_t) { return kInvalidFunction; }
Error GetCurrentDirectory(std::uint8_t, ShortText* directory) {
  *directory = "C:\\";
  return kOk;
}
Error ChangeDirectory(const ShortText&) { return kInvalidFunction; }
ShortText ExpandPath(const ShortText& path) { return path; }
ShortText GetEnv(std::string_view) { return {}; }
std::vector<std::string> Environment() { return {}; }
ShortText ProgramPath() { return {}; }
// Zero is also a successful child's exit code, so only the returned error shows that nothing ran.
Error Exec(const ShortText&, const ShortText&, int* exit_code) {
  *exit_code = 0;
  return kInvalidFunction;
}
platform::LocalDateTime Now() { return platform::Current().clock().Now(); }
std::string HostPath(const ShortText& path) { return path.str(); }
ShortText DosPathOf(const std::string& host_path) { return ShortText(host_path); }
void SetProgramHostPath(const std::string&) {}
void ReloadDriveMappings() {}
void Reset() {}

TextFile::~TextFile() = default;
Error TextFile::OpenRead(const ShortText&) { return kInvalidFunction; }
Error TextFile::OpenWrite(const ShortText&) { return kInvalidFunction; }
Error TextFile::OpenAppend(const ShortText&) { return kInvalidFunction; }
Error TextFile::ReadLine(ShortText* line, std::size_t) {
  line->clear();
  return kInvalidFunction;
}
// A loop that tests Eof first never reaches ReadLine.
bool TextFile::Eof() { return true; }
Error TextFile::Write(std::string_view) { return kInvalidFunction; }
Error TextFile::WriteLine(std::string_view) { return kInvalidFunction; }
Error TextFile::Commit() { return kInvalidFunction; }
// Succeeds even after a failed open, so cleanup adds no second error.
Error TextFile::Close() { return kOk; }
Error TextFile::Fill() { return kInvalidFunction; }
Error TextFile::FlushBuffer() { return kInvalidFunction; }

}  // namespace dos
