// A DOS file handle that is closed however its scope is left: a program end in a test
// unwinds through the poll's file code, and a handle left open would keep its lock or its
// sharing with it.
#pragma once

#include "platform/dos/dos.h"

class DosHandle {
 public:
  DosHandle() = default;
  ~DosHandle() { Close(); }
  DosHandle(const DosHandle&) = delete;
  DosHandle& operator=(const DosHandle&) = delete;

  dos::Handle* out() { return &handle_; }
  dos::Handle get() const { return handle_; }
  bool open() const { return handle_ != dos::kNoHandle; }
  dos::Error Close() {
    if (handle_ == dos::kNoHandle) return dos::kOk;
    dos::Error error = dos::Close(handle_);
    handle_ = dos::kNoHandle;
    return error;
  }

 private:
  dos::Handle handle_ = dos::kNoHandle;
};
