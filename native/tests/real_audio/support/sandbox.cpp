#include "support/sandbox.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace wendrel::real_audio {
namespace {

// The first child of `pid`, once it has one.
std::optional<std::uint32_t> first_child_of(std::uint32_t pid) {
  const std::string children =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  std::uint32_t child = 0;
  const bool started = eventually([&] {
    std::ifstream(children) >> child;
    return child != 0;
  });
  if (!started) {
    return std::nullopt;
  }
  return child;
}

}  // namespace

SandboxedCommand::SandboxedCommand(const std::string& command) {
  // "; :" keeps the shell from replacing itself by the command; --kill-child ends the sandbox
  // should unshare itself be killed.
  unshare_ = std::make_unique<BackgroundCommand>(
      "unshare --pid --fork --kill-child --mount-proc "
      "sh -c " +
      shell_quoted(command + "; :"));
  if (const auto shell = first_child_of(unshare_->pid())) {
    shell_pid_ = *shell;
    command_pid_ = first_child_of(shell_pid_).value_or(0);
  }
}

SandboxedCommand::~SandboxedCommand() {
  // A namespace's pid 1 takes from outside only the signals it cannot ignore.
  if (shell_pid_ != 0) {
    run("kill -KILL " + std::to_string(shell_pid_) + " 2>/dev/null");
  }
  unshare_->wait(5.0);
}

std::uint32_t SandboxedCommand::inner_pid() const {
  std::ifstream status("/proc/" + std::to_string(command_pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("NSpid:")) {
      std::istringstream pids(line.substr(6));
      std::uint32_t pid = 0;
      std::uint32_t innermost = 0;
      while (pids >> pid) {
        innermost = pid;
      }
      return innermost;
    }
  }
  return 0;
}

}  // namespace wendrel::real_audio
