#pragma once

// Connecting a stream, the same for render streams and the capture.

#include <pipewire/stream.h>

#include <functional>

#include "platform/audio_error.h"
#include "platform/linux/pipewire/pipewire_connection.h"

namespace wendrel::pipewire {

// Connects `stream` in `format` and waits, the connection's lock held by the caller
// and released meanwhile, until its format is agreed or `failed` tells that it failed. Failure:
// the connection refused, or the daemon took too long.
platform::AudioStatus connect_in_format(Connection& connection, pw_stream* stream,
                                        pw_direction direction, pw_stream_flags flags,
                                        const spa_pod* format, const std::function<bool()>& failed);

}  // namespace wendrel::pipewire
