#!/usr/bin/env bash
# Checks that every tracked C++ file (*.cpp, *.h, *.cc) is formatted as .clang-format says;
# prints what differs and fails when one is not. The test command runs it; to mend a file:
#   clang-format -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.cc')
else
  # A copy without its history: the source folders.
  mapfile -t files < <(find base door platform poll tests tools util \
                         -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' \) | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "check-format: no C++ files found"; exit 1; }
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "check-format: the files above differ from .clang-format (clang-format -i FILE)"
  exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format says"
