// The independent check of a caller's screen: tests/scripts/screens.py rebuilds it from the
// caller's bytes with python3-pyte, a terminal emulator that is neither the door's nor the
// tests' own, and compares it with the local screen, colours and cursor included. For the
// tests' binary only (it finds the script through VORLAP_SOURCE_DIR).
#pragma once

#include <filesystem>
#include <string>

#include "tests/door_process.h"

namespace pyte_screens {

struct Comparison {
  // 0 the screens agree, 1 they differ, 2 the caller's bytes break the rules of their form;
  // anything else: screens.py did not run to its end.
  int exit_code = -1;
  std::string report;  // what screens.py printed
};

namespace internal {

// The system's python3, which has the Debian package python3-pyte, before one on PATH.
inline std::string Python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3"
                                                     : door_process::FindProgram("python3");
}

inline Comparison RunScreens(const std::vector<std::string>& arguments) {
  door_process::Launch launch;
  launch.program = Python();
  launch.arguments = {std::string(VORLAP_SOURCE_DIR) + "/tests/scripts/screens.py"};
  launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
  door_process::RunResult result = door_process::Run(launch);
  return {result.exit_code, result.output};
}

}  // namespace internal

// python3 with pyte is installed (tests that need it skip without).
inline bool Available() {
  door_process::Launch launch;
  launch.program = internal::Python();
  launch.arguments = {"-c", "import pyte"};
  return !launch.program.empty() && door_process::Run(launch).exit_code == 0;
}

// The caller's screen from caller_file (form "ansi", "avatar" or "plain") beside the local
// screen as the sysop's terminal was given it in terminal_file: their first rows rows.
inline Comparison WithTerminal(const std::string& caller_file, const std::string& form,
                               const std::string& terminal_file, int rows) {
  return internal::RunScreens({caller_file, form, terminal_file, std::to_string(rows)});
}

// The caller's screen beside the local screen's video memory in cells_file, its cursor at
// column cursor_x and row cursor_y (1-based).
inline Comparison WithCells(const std::string& caller_file, const std::string& form,
                            const std::string& cells_file, int rows, int cursor_x, int cursor_y) {
  return internal::RunScreens({"--cells", std::to_string(cursor_x), std::to_string(cursor_y),
                               caller_file, form, cells_file, std::to_string(rows)});
}

}  // namespace pyte_screens
