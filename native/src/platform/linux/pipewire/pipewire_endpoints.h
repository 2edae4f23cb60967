#pragma once

// Sinks as output endpoints and the playback streams linked to them as their sessions, over one
// connection that also carries the render streams of the endpoints it finds.

#include <memory>
#include <string>

#include "platform/endpoints.h"
#include "platform/linux/pipewire/pipewire_connection.h"

namespace wendrel::pipewire {

class PipewireEndpointEnumerator final : public platform::EndpointEnumerator {
 public:
  explicit PipewireEndpointEnumerator(std::shared_ptr<Connection> connection)
      : connection_(std::move(connection)) {}

  platform::AudioResult<std::vector<platform::Endpoint>> active_endpoints() override;
  std::optional<std::string> default_endpoint_id() override;
  platform::AudioResult<std::unique_ptr<platform::RenderEndpoint>> find_active_endpoint(
      const std::string& id) override;
  platform::AudioResult<std::vector<platform::AudioSession>> sessions_of_active_endpoints()
      override;

 private:
  std::shared_ptr<Connection> connection_;
};

}  // namespace wendrel::pipewire
