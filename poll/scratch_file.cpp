/*
 * Creates, fills and removes scratch files; CreateScratchFile clears the name first, because
 * CreateNew refuses one that exists.
 */
#include "poll/scratch_file.h"

dos::Error CreateScratchFile(const ShortText& path, DosHandle* file) {
  RemoveScratchFile(path);
  return dos::CreateNew(path, 0, file->out());
}

dos::Error WriteScratchFile(const ShortText& path, std::string_view bytes) {
  DosHandle file;
  dos::Error error = CreateScratchFile(path, &file);
  if (error != dos::kOk) return error;
  std::size_t written = 0;
  error = dos::Write(file.get(), bytes.data(), bytes.size(), &written);
  if (error == dos::kOk) error = dos::Commit(file.get());
  dos::Error closed = file.Close();
  // The earliest error is reported, but a failing close alone also makes the write fail.
  return error != dos::kOk ? error : closed;
}

void RemoveScratchFile(const ShortText& path) {
  dos::DeleteEntry(path);
}
