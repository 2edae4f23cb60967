#pragma once

// What the server says about its sinks and sink inputs, read in one request each.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_error.h"
#include "platform/linux/processes/process_identity.h"
#include "platform/linux/pulse/pulse_connection.h"

struct pa_client_info;
struct pa_sink_input_info;

namespace wendrel::pulse {

struct SinkRecord {
  std::uint32_t index = 0;
  std::string name;
  std::optional<std::string> description;
};

// What each client that names its process says of it, by client index.
using ClientProcesses = std::map<std::uint32_t, processes::ReportedProcess>;

struct SinkInputRecord {
  std::uint32_t index = 0;
  std::uint32_t sink = 0;    // PA_INVALID_INDEX while the input is not linked to a sink yet
  std::uint32_t client = 0;  // PA_INVALID_INDEX for an input of the server's own
  // The process that opened the stream, as the input says, else as its client says (native
  // PipeWire players name their process on the client only).
  std::optional<processes::ReportedProcess> process;
  bool corked = false;
};

SinkInputRecord sink_input_record(const pa_sink_input_info& info, const ClientProcesses& clients);
// A native PipeWire client (through PipeWire's PulseAudio server) by the pid that the server
// took from its socket; any other client by what it says of itself.
std::optional<processes::ReportedProcess> client_process(const pa_client_info& info);

// In the server's order (by index).
platform::AudioResult<std::vector<SinkRecord>> list_sinks(Connection& connection);
platform::AudioResult<ClientProcesses> list_client_processes(Connection& connection);
platform::AudioResult<std::vector<SinkInputRecord>> list_sink_inputs(Connection& connection);
// None when the server has no default sink.
platform::AudioResult<std::optional<std::string>> default_sink_name(Connection& connection);

}  // namespace wendrel::pulse
