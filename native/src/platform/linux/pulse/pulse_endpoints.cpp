/*
 * Lists PulseAudio sinks as render endpoints and their sink inputs as audio sessions, asking the
 * server afresh on every query over the shared connection. An endpoint found by sink name keeps
 * the connection and opens a PulseRenderStream on it when activated. Sessions pair each input with
 * its sink by index and map its reported process to a host pid.
 */
#include "platform/linux/pulse/pulse_endpoints.h"

#include "platform/linux/processes/process_identity.h"
#include "platform/linux/pulse/pulse_render_stream.h"
#include "platform/linux/pulse/pulse_server_records.h"
#include "platform/linux/sink_endpoints.h"

namespace wendrel::pulse {
namespace {

class PulseRenderEndpoint final : public platform::RenderEndpoint {
 public:
  PulseRenderEndpoint(std::shared_ptr<Connection> connection, std::string sink_name)
      : connection_(std::move(connection)), sink_name_(std::move(sink_name)) {}

  platform::AudioResult<std::unique_ptr<platform::RenderStream>> activate() override {
    // A dropped connection fails with its own error rather than yielding a stream that cannot
    // connect.
    if (!connection_->ready()) {
      return unexpected(connection_->last_error());
    }
    return std::unique_ptr<platform::RenderStream>(
        std::make_unique<PulseRenderStream>(connection_, sink_name_));
  }

 private:
  std::shared_ptr<Connection> connection_;
  std::string sink_name_;
};

}  // namespace

platform::AudioResult<std::vector<platform::Endpoint>> PulseEndpointEnumerator::active_endpoints() {
  auto sinks = list_sinks(*connection_);
  if (!sinks) {
    return unexpected(std::move(sinks).error());
  }
  return platform::endpoints_of(std::move(*sinks));
}

std::optional<std::string> PulseEndpointEnumerator::default_endpoint_id() {
  auto name = default_sink_name(*connection_);
  if (!name) {
    // Any failure to read the default sink reads as no default, not as an error.
    return std::nullopt;
  }
  return *name;
}

platform::AudioResult<std::unique_ptr<platform::RenderEndpoint>>
PulseEndpointEnumerator::find_active_endpoint(const std::string& id) {
  auto sinks = list_sinks(*connection_);
  if (!sinks) {
    return unexpected(std::move(sinks).error());
  }
  for (auto& sink : *sinks) {
    if (sink.name == id) {
      return std::unique_ptr<platform::RenderEndpoint>(
          std::make_unique<PulseRenderEndpoint>(connection_, std::move(sink.name)));
    }
  }
  // No sink of that name gives success with an empty pointer, which callers can tell apart from a
  // server failure.
  return std::unique_ptr<platform::RenderEndpoint>();
}

platform::AudioResult<std::vector<platform::AudioSession>>
PulseEndpointEnumerator::sessions_of_active_endpoints() {
  auto sinks = list_sinks(*connection_);
  if (!sinks) {
    return unexpected(std::move(sinks).error());
  }
  auto inputs = list_sink_inputs(*connection_);
  if (!inputs) {
    // Like an endpoint whose session manager cannot be had: its sessions are left out.
    return std::vector<platform::AudioSession>{};
  }
  // One listing: the processes of other pid namespaces are read at most once.
  const processes::ProcessIdentity identity;
  std::vector<platform::AudioSession> sessions;
  for (const auto& sink : *sinks) {
    for (const auto& input : *inputs) {
      // With sinks outer and inputs inner, sessions come out grouped by sink; inputs on unlisted
      // sinks or without a reported process are skipped.
      if (input.sink != sink.index || !input.process) {
        continue;
      }
      // An input whose process cannot be told beyond doubt is offered under none.
      const std::optional<std::uint32_t> owner = identity.host_pid(*input.process);
      if (!owner) {
        continue;
      }
      // Corked inputs are paused playback and count as inactive.
      sessions.push_back(platform::AudioSession{*owner, input.corked
                                                            ? platform::SessionState::inactive
                                                            : platform::SessionState::active});
    }
  }
  return sessions;
}

}  // namespace wendrel::pulse
