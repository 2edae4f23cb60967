#include "platform/linux/pipewire/stream_owner.h"

namespace wendrel::pipewire {
namespace {

// PipeWire's PulseAudio server runs as the daemon's own executable.
constexpr const char* kPipewireExecutable = "pipewire";

}  // namespace

std::optional<std::uint32_t> stream_owner(const Graph& graph, const StreamNode& stream,
                                          const processes::ProcessIdentity& identity) {
  if (!stream.info_known || stream.server_module) {
    return std::nullopt;
  }
  processes::ReportedProcess reported;
  reported.binary = stream.reported_binary;
  reported.flatpak_app_id = stream.portal_app_id;
  const auto kernel_pid = stream.client ? graph.client_process_id(*stream.client) : std::nullopt;
  if (!kernel_pid) {
    return std::nullopt;
  }
  // PipeWire's PulseAudio server connects for its clients: their streams carry their client's
  // process, while the socket's pid is the server's. Any other client is the process on the
  // other end of its socket, whatever its streams say of themselves.
  if (identity.runs_executable(*kernel_pid, kPipewireExecutable)) {
    if (!stream.reported_process_id) {
      return std::nullopt;
    }
    reported.pid = *stream.reported_process_id;
  } else {
    reported.pid = *kernel_pid;
    reported.pid_from_kernel = true;
  }
  return identity.host_pid(reported);
}

}  // namespace wendrel::pipewire
