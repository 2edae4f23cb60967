#include "platform/linux/pipewire/stream_owner.h"

namespace wendrel::pipewire {

std::optional<std::uint32_t> stream_owner(const Graph& graph, const StreamNode& stream) {
  if (!stream.info_known || stream.server_module) {
    return std::nullopt;
  }
  // PipeWire's PulseAudio server connects as one client for all of its own: its streams carry
  // their client's process, while the socket's pid would be the server's.
  if (stream.reported_process_id) {
    return stream.reported_process_id;
  }
  if (!stream.client) {
    return std::nullopt;
  }
  return graph.client_process_id(*stream.client);
}

}  // namespace wendrel::pipewire
