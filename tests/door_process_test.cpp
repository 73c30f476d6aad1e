// The prepared launch (posix_spawn) gives its child what the forked launch gives it.
#include "tests/door_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// All that can be read from fd until it closes (bounded by the child's end).
std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

TEST(PreparedLaunch, ChildHasItsDirectoryDescriptorsSessionAndSignals) {
  int output[2], line[2], stray[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(line, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(stray, 0), 0);  // not close-on-exec: it must still not reach the child
  const std::string directory = std::filesystem::temp_directory_path().string();

  door_process::Launch launch;
  launch.program = "/bin/sh";
  // Its directory, its open descriptors, whether it leads its own session, and its mask of
  // ignored signals; then a line on descriptor 3.
  launch.arguments = {
      "-c",
      "pwd; for n in $(seq 0 64); do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; done; echo; "
      "read -r _ _ _ _ _ session _ < /proc/$$/stat; [ \"$session\" = $$ ] && echo leader; "
      "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status; echo on-line >&3"};
  launch.environment = {"PATH=/usr/bin:/bin"};
  launch.inherit_environment = false;
  launch.directory = directory;
  launch.output = output[1];
  launch.inherited = {line[1]};
  door_process::PreparedLaunch prepared(launch);
  ASSERT_TRUE(prepared.ready());
  // A BBS may ignore SIGPIPE; the door starts with it at its default all the same.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  door_process::Process child = prepared.Start();
  sigaction(SIGPIPE, &before, nullptr);
  ASSERT_TRUE(child.started());
  close(output[1]);
  close(line[1]);
  close(stray[1]);

  const std::string said = ReadAll(output[0]);
  EXPECT_EQ(ReadAll(line[0]), "on-line\n");
  ASSERT_TRUE(child.Wait(door_process::kPatience));
  EXPECT_EQ(child.exit_code(), 0);
  const std::string ignored = said.substr(said.rfind("leader\n") + 7);
  EXPECT_EQ(said.substr(0, said.find('\n')), directory);
  EXPECT_NE(said.find("\n0 1 2 3 \n"), std::string::npos) << said;
  EXPECT_NE(said.find("leader\n"), std::string::npos) << said;
  ASSERT_GE(ignored.size(), 16u) << said;
  // Bit 13 (SIGPIPE) of the ignored signals' mask, the last four hex digits' 0x1000.
  EXPECT_EQ(std::stoul(ignored.substr(12, 4), nullptr, 16) & 0x1000u, 0u) << said;
  for (int fd : {output[0], line[0], stray[0]}) close(fd);
}

TEST(PreparedLaunch, WhatItCannotDoIsNotReadyAndAMissingProgramDoesNotStart) {
  door_process::Launch terminal;
  terminal.program = "/bin/true";
  terminal.controlling_terminal = 0;
  EXPECT_FALSE(door_process::PreparedLaunch(terminal).ready());

  door_process::Launch missing;
  missing.program = "/nonexistent/program";
  door_process::PreparedLaunch prepared(missing);
  ASSERT_TRUE(prepared.ready());
  EXPECT_FALSE(prepared.Start().started());
}

}  // namespace
