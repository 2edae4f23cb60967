#pragma once

// One connection to the PipeWire daemon for every caller of an audio system: the capture and
// all render streams then run on one realtime thread and one loop, the device list shares them
// too. A connection that failed (the daemon went away) is handed to no one again: the next
// caller gets a new one, while those who hold the old one see its error.

#include <memory>
#include <mutex>

#include "platform/linux/pipewire/pipewire_connection.h"

namespace wendrel::pipewire {

class SharedConnection {
 public:
  platform::AudioResult<std::shared_ptr<Connection>> open();

 private:
  std::mutex mutex_;
  std::weak_ptr<Connection> current_;
};

}  // namespace wendrel::pipewire
