#pragma once

// An audio system over connections to one sound server. `Connections::open()` gives an
// AudioResult<std::shared_ptr<Connection>>: a connection of the caller's own, or one shared by
// every caller while it stays sound. The enumerator takes the connection; the capture the
// connection, the system's processes and the pid of the tree's root.

#include <memory>

#include "platform/audio_system.h"
#include "platform/process_snapshot.h"

namespace wendrel::platform {

// A connection of its own for every caller, owned by the thread that asked for it.
template <class Connection>
struct ConnectionPerCaller {
  auto open() { return Connection::open(); }
};

template <class Connections, class Enumerator, class Capture>
class LinuxAudioSystem final : public AudioSystem {
 public:
  void prepare_thread() override {}

  AudioResult<std::unique_ptr<EndpointEnumerator>> create_enumerator() override {
    auto connection = connections_.open();
    if (!connection) {
      return unexpected(std::move(connection).error());
    }
    return std::unique_ptr<EndpointEnumerator>(
        std::make_unique<Enumerator>(std::move(*connection)));
  }

  AudioResult<std::unique_ptr<LoopbackCapture>> activate_process_loopback(
      std::uint32_t process_id) override {
    auto connection = connections_.open();
    if (!connection) {
      return unexpected(std::move(connection).error());
    }
    return std::unique_ptr<LoopbackCapture>(std::make_unique<Capture>(
        std::move(*connection), make_system_process_source(), process_id));
  }

 private:
  Connections connections_;
};

}  // namespace wendrel::platform
