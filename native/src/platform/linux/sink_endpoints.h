#pragma once

// A sound server's sinks as output endpoints: the sink's name is the endpoint's id, its
// description the name a user sees. Both layers give the same endpoints for the same sinks.

#include <vector>

#include "platform/endpoints.h"

namespace wendrel::platform {

// `Sink` has `name` and an optional `description`.
template <class Sink>
std::vector<Endpoint> endpoints_of(std::vector<Sink> sinks) {
  std::vector<Endpoint> endpoints;
  endpoints.reserve(sinks.size());
  for (auto& sink : sinks) {
    endpoints.push_back(Endpoint{std::move(sink.name), std::move(sink.description)});
  }
  return endpoints;
}

}  // namespace wendrel::platform
