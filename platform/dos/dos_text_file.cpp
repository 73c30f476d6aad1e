// DOS text files as the language runtime keeps them: buffered, lines ending in CR LF when
// written; when read, a line ends at CR LF, a lone LF or a lone CR, the last line may have no
// line end, and a Ctrl-Z ends the file (what follows it is never read). A line longer than
// the length asked for is cut and the rest of it skipped. A read watch, when set, is asked
// before every read of the host file (at most 4096 bytes each).
//
// Errors after the open are the runtime's: 100 when the host cannot read, 101 when a write
// cannot complete (the buffered bytes are then dropped, never written twice), 103 for a file
// that is not open, 104 / 105 for reading a file open for writing and the other way round.
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace dos {
namespace {

constexpr std::size_t kTextBufferSize = 4096;
constexpr std::uint8_t kCtrlZ = 26;

}  // namespace

TextFile::~TextFile() {
  if (IsOpen()) Close();
}

Error TextFile::OpenRead(const ShortText& path) {
  if (IsOpen()) Close();
  Handle handle;
  Error error = Open(path, kAccessRead | kShareCompatibility, &handle);
  if (error != kOk) return error;
  handle_ = handle;
  writing_ = false;
  buffer_.assign(kTextBufferSize, 0);
  return kOk;
}

Error TextFile::OpenWrite(const ShortText& path) {
  if (IsOpen()) Close();
  Handle handle;
  Error error = Create(path, 0, &handle);
  if (error != kOk) return error;
  handle_ = handle;
  writing_ = true;
  buffer_.assign(kTextBufferSize, 0);
  return kOk;
}

Error TextFile::OpenAppend(const ShortText& path) {
  if (IsOpen()) Close();
  Handle handle;
  Error error = Open(path, kAccessWrite | kShareCompatibility, &handle);
  if (error != kOk) return error;
  std::uint32_t size = 0;
  error = FileSize(handle, &size);
  if (error == kOk && size > 0) {
    // A write-only handle still reads on the host (the sharing locks need it).
    std::uint8_t last = 0;
    if (pread(internal::HostDescriptor(handle), &last, 1, size - 1) == 1 && last == kCtrlZ) {
      --size;
    }
  }
  if (error == kOk) error = Seek(handle, size, 0, nullptr);
  if (error != kOk) {
    dos::Close(handle);
    return error;
  }
  handle_ = handle;
  writing_ = true;
  buffer_.assign(kTextBufferSize, 0);
  return kOk;
}

Error TextFile::Fill() {
  buffer_pos_ = 0;
  buffer_end_ = 0;
  if (eof_) return kOk;
  if (read_watch_ && !read_watch_(bytes_read_)) {
    eof_ = true;
    return kOk;
  }
  std::size_t done = 0;
  if (Read(handle_, buffer_.data(), buffer_.size(), &done) != kOk) return kDiskReadError;
  buffer_end_ = done;
  bytes_read_ += done;
  if (done == 0) eof_ = true;
  return kOk;
}

Error TextFile::ReadLine(ShortText* line, std::size_t max_length) {
  line->clear();
  if (!IsOpen()) return kFileNotOpen;
  if (writing_) return kFileNotOpenForInput;
  if (pending_error_ != kOk) return std::exchange(pending_error_, kOk);
  max_length = std::min(max_length, ShortText::capacity());
  while (!at_ctrl_z_) {
    if (buffer_pos_ == buffer_end_) {
      if (Error error = Fill(); error != kOk) return error;
      if (eof_) break;
    }
    std::uint8_t c = buffer_[buffer_pos_];
    if (c == kCtrlZ) {
      at_ctrl_z_ = true;
      break;
    }
    ++buffer_pos_;
    if (c == '\n') break;
    if (c == '\r') {
      // A LF right after the CR belongs to the same line end.
      if (buffer_pos_ == buffer_end_) pending_error_ = Fill();
      if (buffer_pos_ < buffer_end_ && buffer_[buffer_pos_] == '\n') ++buffer_pos_;
      break;
    }
    if (line->size() < max_length) line->Append(c);
  }
  return kOk;
}

bool TextFile::Eof() {
  if (!IsOpen() || writing_) return true;
  if (pending_error_ != kOk) return false;
  if (at_ctrl_z_) return true;
  if (buffer_pos_ == buffer_end_) {
    pending_error_ = Fill();
    if (pending_error_ != kOk) return false;
    if (eof_) return true;
  }
  if (buffer_[buffer_pos_] == kCtrlZ) at_ctrl_z_ = true;
  return at_ctrl_z_;
}

Error TextFile::FlushBuffer() {
  if (buffer_end_ == 0) return kOk;
  std::size_t done = 0;
  Error error = dos::Write(handle_, buffer_.data(), buffer_end_, &done);
  bool complete = error == kOk && done == buffer_end_;
  buffer_end_ = 0;
  return complete ? kOk : kDiskWriteError;
}

Error TextFile::Write(std::string_view text) {
  if (!IsOpen()) return kFileNotOpen;
  if (!writing_) return kFileNotOpenForOutput;
  while (!text.empty()) {
    std::size_t room = buffer_.size() - buffer_end_;
    std::size_t n = std::min(room, text.size());
    std::copy_n(text.data(), n, buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_end_));
    buffer_end_ += n;
    text.remove_prefix(n);
    if (buffer_end_ == buffer_.size()) {
      if (Error error = FlushBuffer(); error != kOk) return error;
    }
  }
  return kOk;
}

Error TextFile::WriteLine(std::string_view text) {
  if (Error error = Write(text); error != kOk) return error;
  return Write("\r\n");
}

Error TextFile::Commit() {
  if (!IsOpen()) return kFileNotOpen;
  if (!writing_) return kOk;
  if (Error error = FlushBuffer(); error != kOk) return error;
  return dos::Commit(handle_) == kOk ? kOk : kDiskWriteError;
}

Error TextFile::Close() {
  if (!IsOpen()) return kFileNotOpen;
  Error error = writing_ ? FlushBuffer() : kOk;
  if (dos::Close(handle_) != kOk && writing_ && error == kOk) error = kDiskWriteError;
  handle_ = kNoHandle;
  writing_ = false;
  at_ctrl_z_ = false;
  eof_ = false;
  pending_error_ = kOk;
  read_watch_ = nullptr;
  bytes_read_ = 0;
  buffer_.clear();
  buffer_pos_ = 0;
  buffer_end_ = 0;
  return error;
}

}  // namespace dos
