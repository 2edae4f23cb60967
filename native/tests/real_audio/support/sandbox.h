#pragma once

// A command run as Flatpak's bubblewrap runs an application: in a pid namespace of its own
// (with its own /proc), under a shell that is pid 1 there, so that the command is pid 2.

#include <cstdint>
#include <memory>
#include <string>

#include "support/shell_command.h"

namespace wendrel::real_audio {

class SandboxedCommand {
 public:
  explicit SandboxedCommand(const std::string& command);
  SandboxedCommand(const SandboxedCommand&) = delete;
  SandboxedCommand& operator=(const SandboxedCommand&) = delete;
  // Kills the sandbox's shell, which ends every process of its namespace.
  ~SandboxedCommand();

  // Host pids: the sandbox's pid 1 and the command; 0 when the command did not start.
  std::uint32_t shell_pid() const { return shell_pid_; }
  std::uint32_t command_pid() const { return command_pid_; }
  // The command's pid inside the sandbox, from its NSpid line.
  std::uint32_t inner_pid() const;

 private:
  std::unique_ptr<BackgroundCommand> unshare_;
  std::uint32_t shell_pid_ = 0;
  std::uint32_t command_pid_ = 0;
};

}  // namespace wendrel::real_audio
