#include "door/records/drop_file_kind.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// DropFileKindState{}. The names below are its fields.
struct DropFileKindState {
  DropFileKind drop_file_kind = DropFileKind::kRemoteAccess;
};
DropFileKindState state;

DropFileKind& drop_file_kind = state.drop_file_kind;

}  // namespace

DropFileKind CallerDropFile() {
  return drop_file_kind;
}

void SetCallerDropFile(DropFileKind kind) {
  drop_file_kind = kind;
}

void ResetDropFileKind() {
  state = DropFileKindState{};
}
