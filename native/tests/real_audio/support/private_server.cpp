#include "support/private_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "support/shell_command.h"

namespace wendrel::real_audio {
namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

void restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// The script that started the server the tests run on, so that a server of the same kind is
// started; PulseAudio's when the tests run on a server of their own.
std::string server_script() {
  return environment("WENDREL_AUDIO_SCRIPT")
      .value_or(std::string(WENDREL_SOURCE_ROOT) + "/scripts/private-audio");
}

}  // namespace

PrivateServer::PrivateServer()
    : previous_server_(environment("PULSE_SERVER")),
      previous_config_(environment("PULSE_CLIENTCONFIG")),
      previous_runtime_(environment("PIPEWIRE_RUNTIME_DIR")) {
  directory_ = output_of("mktemp -d \"${TMPDIR:-/tmp}/wendrel-own-audio.XXXXXX\"");
  std::istringstream exports(
      output_of(shell_quoted(server_script()) + " start " + shell_quoted(directory_)));
  for (std::string line; std::getline(exports, line);) {
    // export NAME='value'
    const auto equals = line.find('=');
    const std::string name = line.substr(7, equals - 7);
    const std::string value = line.substr(equals + 2, line.size() - equals - 3);
    if (name == "WENDREL_AUDIO_PID") {
      pid_ = static_cast<std::uint32_t>(std::stoul(value));
    } else if (name == "WENDREL_PIPEWIRE_PID" && on_native_pipewire()) {
      // The native layer talks to the daemon itself, not to its PulseAudio server.
      daemon_pid_ = static_cast<std::uint32_t>(std::stoul(value));
    } else if (name == "PULSE_SERVER" || name == "PULSE_CLIENTCONFIG" ||
               name == "PIPEWIRE_RUNTIME_DIR") {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  // Without its process id, kill() would signal process 0: every process of this group.
  if (pid_ == 0) {
    stop();
    throw std::runtime_error("the private audio server gave no process id");
  }
}

PrivateServer::~PrivateServer() {
  stop();
}

void PrivateServer::stop() {
  run(shell_quoted(server_script()) + " stop " + shell_quoted(directory_));
  std::filesystem::remove_all(directory_);
  restore("PULSE_SERVER", previous_server_);
  restore("PULSE_CLIENTCONFIG", previous_config_);
  restore("PIPEWIRE_RUNTIME_DIR", previous_runtime_);
}

void PrivateServer::kill() {
  run("kill -KILL " + std::to_string(daemon_pid_ != 0 ? daemon_pid_ : pid_));
}

void expect_server() {
  ASSERT_EQ(run("pactl info >/dev/null 2>&1"), 0)
      << "no audio server answers: start one with scripts/private-audio";
}

bool on_pipewire() {
  return run("pactl info 2>/dev/null | grep -q '^Server Name: .*PipeWire'") == 0;
}

bool on_native_pipewire() {
  const char* layer = std::getenv("WENDREL_AUDIO_LAYER");
  return on_pipewire() && (layer == nullptr || std::string_view(layer) != "pulseaudio");
}

}  // namespace wendrel::real_audio
