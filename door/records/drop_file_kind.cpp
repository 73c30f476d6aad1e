#include "door/records/drop_file_kind.h"

namespace {

DropFileKind drop_file_kind = DropFileKind::kRemoteAccess;

}  // namespace

DropFileKind CallerDropFile() {
  return drop_file_kind;
}

void SetCallerDropFile(DropFileKind kind) {
  drop_file_kind = kind;
}

void ResetDropFileKind() {
  drop_file_kind = DropFileKind::kRemoteAccess;
}
