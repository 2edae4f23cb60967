#pragma once

// Running the tools the tests drive (pactl, sox, paplay, parec) through the shell.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace wendrel::real_audio {

// Quotes `text` for a POSIX shell.
std::string shell_quoted(const std::string& text);

// The process id of this test.
std::uint32_t own_process_id();

// Polls `condition` every 20 ms for at most `limit`; whether it came true.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Runs `command` and returns its exit status.
int run(const std::string& command);
// Runs `command` and returns what it wrote to standard output, without the last line break.
// Throws when the command fails.
std::string output_of(const std::string& command);

// A command running in the background, stopped (SIGINT, then SIGKILL) when destroyed.
class BackgroundCommand {
 public:
  // `command` is one simple command (its own redirections win over the quiet defaults); the
  // process id is that of the command itself.
  explicit BackgroundCommand(const std::string& command);
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;
  ~BackgroundCommand();

  std::uint32_t pid() const { return pid_; }
  bool running() const;
  // Sends `signal` (a name such as INT or KILL) and waits up to 5 s for the process to go.
  void stop(const std::string& signal = "INT");
  // Kills the process's children, then the process.
  void stop_tree();
  // Waits up to `seconds` for the process to end by itself; whether it did.
  bool wait(double seconds);

 private:
  std::uint32_t pid_ = 0;
};

}  // namespace wendrel::real_audio
