#pragma once

// The process that owns a playback stream: for a client of PipeWire's PulseAudio server what
// the stream says of its process, for a native client the pid the daemon took from its socket.
// Every pid the layer reads of a stream goes through here.

#include <cstdint>
#include <optional>

#include "platform/linux/pipewire/pipewire_graph.h"

namespace wendrel::pipewire {

// None while the stream's properties are not read yet, for the streams of the PulseAudio
// server's own modules, and when neither names a process.
std::optional<std::uint32_t> stream_owner(const Graph& graph, const StreamNode& stream);

}  // namespace wendrel::pipewire
