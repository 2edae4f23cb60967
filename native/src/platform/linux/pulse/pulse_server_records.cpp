#include "platform/linux/pulse/pulse_server_records.h"

#include <pulse/introspect.h>
#include <pulse/proplist.h>

#include <charconv>
#include <cstring>
#include <string>
#include <utility>

namespace wendrel::pulse {
namespace {

std::optional<std::uint32_t> parse_process_id(const char* text) {
  if (text == nullptr) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [last, error] = std::from_chars(text, end, value);
  if (error != std::errc{} || last != end || value == 0) {
    return std::nullopt;
  }
  return value;
}

std::string text_of(const pa_proplist* properties, const char* key) {
  const char* text = pa_proplist_gets(properties, key);
  return text == nullptr ? std::string() : std::string(text);
}

constexpr const char* kFlatpakAppId = "pipewire.access.portal.app_id";

std::optional<processes::ReportedProcess> reported_process(const pa_proplist* properties,
                                                           const char* pid_key,
                                                           bool pid_from_kernel) {
  const std::optional<std::uint32_t> pid = parse_process_id(pa_proplist_gets(properties, pid_key));
  if (!pid) {
    return std::nullopt;
  }
  return processes::ReportedProcess{
      .pid = *pid,
      .binary = text_of(properties, PA_PROP_APPLICATION_PROCESS_BINARY),
      .flatpak_app_id = text_of(properties, kFlatpakAppId),
      .pid_from_kernel = pid_from_kernel,
  };
}

}  // namespace

SinkInputRecord sink_input_record(const pa_sink_input_info& info, const ClientProcesses& clients) {
  std::optional<processes::ReportedProcess> process =
      reported_process(info.proplist, PA_PROP_APPLICATION_PROCESS_ID, false);
  if (const auto client = clients.find(info.client); client != clients.end()) {
    if (!process) {
      process = client->second;
    } else if (process->flatpak_app_id.empty()) {
      // The server grants a Flatpak client its access, and marks the client.
      process->flatpak_app_id = client->second.flatpak_app_id;
    }
  }
  return SinkInputRecord{
      .index = info.index,
      .sink = info.sink,
      .client = info.client,
      .process = std::move(process),
      .corked = info.corked != 0,
  };
}

std::optional<processes::ReportedProcess> client_process(const pa_client_info& info) {
  // The clients of PipeWire's PulseAudio server carry that server's own pid there.
  if (text_of(info.proplist, "client.api") != "pipewire-pulse") {
    if (auto process = reported_process(info.proplist, "pipewire.sec.pid", true)) {
      return process;
    }
  }
  return reported_process(info.proplist, PA_PROP_APPLICATION_PROCESS_ID, false);
}

platform::AudioResult<std::vector<SinkRecord>> list_sinks(Connection& connection) {
  std::vector<SinkRecord> records;
  const auto on_sink = [](pa_context*, const pa_sink_info* info, int end, void* userdata) {
    if (end != 0 || info == nullptr) {
      return;
    }
    auto& listed = *static_cast<std::vector<SinkRecord>*>(userdata);
    std::optional<std::string> description;
    if (info->description != nullptr) {
      description = info->description;
    }
    listed.push_back(SinkRecord{info->index, info->name, std::move(description)});
  };
  auto status =
      connection.complete(pa_context_get_sink_info_list(connection.context(), on_sink, &records));
  if (!status) {
    return unexpected(std::move(status).error());
  }
  return records;
}

platform::AudioResult<ClientProcesses> list_client_processes(Connection& connection) {
  ClientProcesses clients;
  const auto on_client = [](pa_context*, const pa_client_info* info, int end, void* userdata) {
    if (end != 0 || info == nullptr) {
      return;
    }
    if (auto process = client_process(*info)) {
      (*static_cast<ClientProcesses*>(userdata))[info->index] = std::move(*process);
    }
  };
  auto status = connection.complete(
      pa_context_get_client_info_list(connection.context(), on_client, &clients));
  if (!status) {
    return unexpected(std::move(status).error());
  }
  return clients;
}

platform::AudioResult<std::vector<SinkInputRecord>> list_sink_inputs(Connection& connection) {
  auto clients = list_client_processes(connection);
  if (!clients) {
    return unexpected(std::move(clients).error());
  }
  struct InputListing {
    const ClientProcesses& clients;
    std::vector<SinkInputRecord> records;
  } listing{*clients, {}};
  const auto on_input = [](pa_context*, const pa_sink_input_info* info, int end, void* userdata) {
    if (end != 0 || info == nullptr) {
      return;
    }
    auto& inputs = *static_cast<InputListing*>(userdata);
    inputs.records.push_back(sink_input_record(*info, inputs.clients));
  };
  auto status = connection.complete(
      pa_context_get_sink_input_info_list(connection.context(), on_input, &listing));
  if (!status) {
    return unexpected(std::move(status).error());
  }
  return std::move(listing.records);
}

platform::AudioResult<std::optional<std::string>> default_sink_name(Connection& connection) {
  std::optional<std::string> name;
  const auto on_server = [](pa_context*, const pa_server_info* info, void* userdata) {
    if (info != nullptr && info->default_sink_name != nullptr && *info->default_sink_name != '\0') {
      *static_cast<std::optional<std::string>*>(userdata) = info->default_sink_name;
    }
  };
  auto status =
      connection.complete(pa_context_get_server_info(connection.context(), on_server, &name));
  if (!status) {
    return unexpected(std::move(status).error());
  }
  return name;
}

}  // namespace wendrel::pulse
