#pragma once

// The process that owns a playback stream, as a host pid: for a client of PipeWire's PulseAudio
// server what the stream says of its process, found on the host through the process identity (a
// sandboxed client's pid is one of its own namespace); for a native client only the pid the
// daemon took from its socket, which the client cannot choose. Every pid the layer reads of a
// stream goes through here.

#include <cstdint>
#include <optional>

#include "platform/linux/pipewire/pipewire_graph.h"
#include "platform/linux/processes/process_identity.h"

namespace wendrel::pipewire {

// None while the stream's properties are not read yet, for the streams of the PulseAudio
// server's own modules, and when no process matches beyond doubt.
std::optional<std::uint32_t> stream_owner(const Graph& graph, const StreamNode& stream,
                                          const processes::ProcessIdentity& identity);

}  // namespace wendrel::pipewire
