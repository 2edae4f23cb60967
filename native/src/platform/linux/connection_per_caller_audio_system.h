#pragma once

// An audio system whose every enumerator and every capture has a server connection of its own,
// owned by the thread that asked for it. `Connection::open()` gives an
// AudioResult<std::shared_ptr<Connection>>; the enumerator takes the connection, the capture
// the connection, the system's processes and the pid of the tree's root.

#include <memory>

#include "platform/audio_system.h"
#include "platform/process_snapshot.h"

namespace wendrel::platform {

template <class Connection, class Enumerator, class Capture>
class ConnectionPerCallerAudioSystem final : public AudioSystem {
 public:
  void prepare_thread() override {}

  AudioResult<std::unique_ptr<EndpointEnumerator>> create_enumerator() override {
    auto connection = Connection::open();
    if (!connection) {
      return unexpected(std::move(connection).error());
    }
    return std::unique_ptr<EndpointEnumerator>(
        std::make_unique<Enumerator>(std::move(*connection)));
  }

  AudioResult<std::unique_ptr<LoopbackCapture>> activate_process_loopback(
      std::uint32_t process_id) override {
    auto connection = Connection::open();
    if (!connection) {
      return unexpected(std::move(connection).error());
    }
    return std::unique_ptr<LoopbackCapture>(std::make_unique<Capture>(
        std::move(*connection), make_system_process_source(), process_id));
  }
};

}  // namespace wendrel::platform
