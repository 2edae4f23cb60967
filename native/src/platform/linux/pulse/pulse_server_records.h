#pragma once

// What the server says about its sinks and sink inputs, read in one request each.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_error.h"
#include "platform/linux/pulse/pulse_connection.h"

struct pa_client_info;
struct pa_sink_input_info;

namespace wendrel::pulse {

struct SinkRecord {
  std::uint32_t index = 0;
  std::string name;
  std::optional<std::string> description;
};

// The process of each client that names one, by client index.
using ClientProcesses = std::map<std::uint32_t, std::uint32_t>;

struct SinkInputRecord {
  std::uint32_t index = 0;
  std::uint32_t sink = 0;    // PA_INVALID_INDEX while the input is not linked to a sink yet
  std::uint32_t client = 0;  // PA_INVALID_INDEX for an input of the server's own
  // The pid of the process that opened the stream: the input's own property, else its
  // client's (native PipeWire players name their process on the client only).
  std::optional<std::uint32_t> process_id;
  bool corked = false;
};

SinkInputRecord sink_input_record(const pa_sink_input_info& info, const ClientProcesses& clients);
std::optional<std::uint32_t> client_process_id(const pa_client_info& info);

// In the server's order (by index).
platform::AudioResult<std::vector<SinkRecord>> list_sinks(Connection& connection);
platform::AudioResult<ClientProcesses> list_client_processes(Connection& connection);
platform::AudioResult<std::vector<SinkInputRecord>> list_sink_inputs(Connection& connection);
// None when the server has no default sink.
platform::AudioResult<std::optional<std::string>> default_sink_name(Connection& connection);

}  // namespace wendrel::pulse
