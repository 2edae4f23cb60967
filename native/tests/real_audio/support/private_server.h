#pragma once

// A private audio server of the test's own, of the kind the tests run on (scripts/private-audio
// or scripts/private-pipewire), for tests that must be able to kill it. While it lives, this
// process and the commands it runs use it.

#include <cstdint>
#include <optional>
#include <string>

namespace wendrel::real_audio {

class PrivateServer {
 public:
  PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;
  ~PrivateServer();

  std::uint32_t pid() const { return pid_; }
  // SIGKILL, as a crash of the server the audio layer talks to: on the native PipeWire layer the
  // PipeWire daemon, else the PulseAudio server.
  void kill();

 private:
  // Stops the server and gives the process back its former server.
  void stop();

  std::string directory_;
  std::uint32_t pid_ = 0;
  std::optional<std::string> previous_server_;
  std::optional<std::string> previous_config_;
  std::optional<std::string> previous_runtime_;
  std::uint32_t daemon_pid_ = 0;
};

// Fails the calling test unless a server answers.
void expect_server();

// Whether the server is PipeWire's PulseAudio server, which native PipeWire players reach too.
bool on_pipewire();
// Whether the program's audio layer is the native PipeWire one: on a PipeWire server, unless
// WENDREL_AUDIO_LAYER forces libpulse.
bool on_native_pipewire();

}  // namespace wendrel::real_audio
