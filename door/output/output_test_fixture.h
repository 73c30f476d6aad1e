// Test support for the output chain: a door run that is open, with DoorOutput installed, the
// caller on a scripted FOSSIL port with carrier, the status line off and the caller's
// terminal form chosen per test. Transcripts: bytes written to standard output, the bytes the
// caller received, and the cells of the local screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "door/input/keyboard.h"
#include "door/output/door_device.h"
#include "door/output/terminal.h"
#include "door/records/exit_info.h"
#include "door/serial/fossil_link.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"
#include "door/wiring/door_state.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"

enum class CallerKind { kPlain, kAnsi, kAvatar };

inline const char* KindName(CallerKind kind) {
  switch (kind) {
    case CallerKind::kPlain:
      return "plain";
    case CallerKind::kAnsi:
      return "ANSI";
    case CallerKind::kAvatar:
      return "AVATAR";
  }
  return "?";
}

// The bytes, with non-printable ones as \xNN, for failure messages.
inline std::string Visible(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<std::uint8_t>(c);
    if (b >= 32 && b < 127 && b != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Everything a piece of output changed, for comparing two runs.
struct OutputSnapshot {
  std::string sent;
  std::string cells;  // the 4000 bytes of the local screen
  int cursor_column = 0;
  int cursor_row = 0;
  std::uint8_t local_attr = 0;
  std::uint8_t remote_attr = 0;
  bool operator==(const OutputSnapshot&) const = default;
};

class OutputFixture : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    OpenRun(CallerKind::kAnsi);
  }
  // The state right after the door run has opened, for the caller kind.
  void OpenRun(CallerKind kind) {
    CallerRecordForTests().SetByte(exitinfo::kStatusPage, kStatusOff);
    DoorOpen = true;
    LocalMode = false;
    FossilPort = 0;
    SetCaller(kind);
    DoorInstall();
  }
  // Starts again from a fresh program with the run open.
  void Restart(CallerKind kind) {
    ResetDoorState();
    platform_.caller().sent.clear();
    platform_.caller().calls.clear();
    OpenRun(kind);
  }
  void TearDown() override {
    DoorRemove();
    DoorFixture::TearDown();
  }

  void SetCaller(CallerKind kind) {
    UseAnsi = kind == CallerKind::kAnsi;
    UseAvatar = kind == CallerKind::kAvatar;
  }
  // Shows the status line (rows 24 and 25), as its module does: page 1, window rows 1 to 23.
  void ShowStatusLine() {
    CallerRecordForTests().SetByte(exitinfo::kStatusPage, 1);
    crt::Window(1, 1, 80, 23);
  }

  // One write call to standard output.
  void Write(std::string_view bytes) { std::cout.write(bytes.data(), bytes.size()); }

  std::string& Sent() { return platform_.caller().sent; }
  // Takes what the caller received so far.
  std::string TakeSent() {
    std::string sent = Sent();
    Sent().clear();
    return sent;
  }

  static const std::uint8_t* Cell(int column, int row) {
    return bios::VideoMemory() + (row - 1) * 160 + (column - 1) * 2;
  }
  static std::uint8_t CharAt(int column, int row) { return Cell(column, row)[0]; }
  static std::uint8_t AttrAt(int column, int row) { return Cell(column, row)[1]; }
  // The characters of a row, trailing blanks removed.
  static std::string RowText(int row) {
    std::string text;
    for (int c = 1; c <= 80; ++c) text += static_cast<char>(CharAt(c, row));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // The cursor in screen coordinates, 1-based.
  static int CursorX() { return crt::CursorColumn() + 1; }
  static int CursorY() { return crt::CursorRow() + 1; }

  // Runs the transcript whole and split into two writes at every position: each split must
  // end in the same state. prepare sets up the starting screen after each restart.
  template <typename Prepare>
  OutputSnapshot ExpectSameAtEverySplit(CallerKind kind, std::string_view bytes, Prepare prepare) {
    Restart(kind);
    prepare();
    Sent().clear();
    Write(bytes);
    const OutputSnapshot whole = Snapshot();
    for (std::size_t at = 1; at < bytes.size(); ++at) {
      Restart(kind);
      prepare();
      Sent().clear();
      Write(bytes.substr(0, at));
      Write(bytes.substr(at));
      EXPECT_TRUE(Snapshot() == whole)
          << KindName(kind) << " caller, split at " << at << " of " << Visible(bytes) << "\n sent "
          << Visible(Sent()) << "\n whole " << Visible(whole.sent);
    }
    return whole;
  }
  OutputSnapshot ExpectSameAtEverySplit(CallerKind kind, std::string_view bytes) {
    return ExpectSameAtEverySplit(kind, bytes, [] {});
  }

  OutputSnapshot Snapshot() {
    return {Sent(),
            std::string(reinterpret_cast<const char*>(bios::VideoMemory()), bios::kVideoBytes),
            CursorX(),
            CursorY(),
            LocalAttr,
            RemoteAttr};
  }
};
