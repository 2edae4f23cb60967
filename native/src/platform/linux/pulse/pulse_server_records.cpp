#include "platform/linux/pulse/pulse_server_records.h"

#include <pulse/introspect.h>
#include <pulse/proplist.h>

#include <charconv>
#include <cstring>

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

}  // namespace

SinkInputRecord sink_input_record(const pa_sink_input_info& info, const ClientProcesses& clients) {
  std::optional<std::uint32_t> process_id =
      parse_process_id(pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID));
  if (!process_id) {
    if (const auto client = clients.find(info.client); client != clients.end()) {
      process_id = client->second;
    }
  }
  return SinkInputRecord{
      .index = info.index,
      .sink = info.sink,
      .client = info.client,
      .process_id = process_id,
      .corked = info.corked != 0,
  };
}

std::optional<std::uint32_t> client_process_id(const pa_client_info& info) {
  return parse_process_id(pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID));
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
    if (const auto process_id = client_process_id(*info)) {
      (*static_cast<ClientProcesses*>(userdata))[info->index] = *process_id;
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
