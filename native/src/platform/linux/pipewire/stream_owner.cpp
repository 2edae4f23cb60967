#include "platform/linux/pipewire/stream_owner.h"

namespace wendrel::pipewire {

std::optional<std::uint32_t> stream_owner(const Graph& graph, const StreamNode& stream,
                                          const processes::ProcessIdentity& identity) {
  if (!stream.info_known || stream.server_module) {
    return std::nullopt;
  }
  processes::ReportedProcess reported;
  reported.binary = stream.reported_binary;
  reported.flatpak_app_id = stream.portal_app_id;
  // PipeWire's PulseAudio server connects as one client for all of its own: its streams carry
  // their client's process, while the socket's pid would be the server's.
  if (stream.reported_process_id) {
    reported.pid = *stream.reported_process_id;
  } else if (const auto kernel_pid =
                 stream.client ? graph.client_process_id(*stream.client) : std::nullopt) {
    reported.pid = *kernel_pid;
    reported.pid_from_kernel = true;
  } else {
    return std::nullopt;
  }
  return identity.host_pid(reported);
}

}  // namespace wendrel::pipewire
