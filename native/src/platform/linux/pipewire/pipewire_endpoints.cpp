/*
 * Lists the graph's sinks as output endpoints, picks out the default one, wraps a sink in a render
 * endpoint that opens a PipewireRenderStream, and lists the playback streams linked to each sink
 * as sessions. Each enumerator method holds the connection's lock for its whole run and calls
 * current_sinks first, so it reads the Graph only after a round trip with the daemon. The render
 * endpoints share the enumerator's connection.
 */
#include "platform/linux/pipewire/pipewire_endpoints.h"

#include "platform/linux/pipewire/pipewire_graph.h"
#include "platform/linux/pipewire/pipewire_render_stream.h"
#include "platform/linux/pipewire/stream_owner.h"
#include "platform/linux/sink_endpoints.h"

namespace wendrel::pipewire {
namespace {

// Keeps the sink it was found for, so activate() needs no new lookup. The lock is held only for
// the readiness check and is released before the stream is made.
class PipewireRenderEndpoint final : public platform::RenderEndpoint {
 public:
  PipewireRenderEndpoint(std::shared_ptr<Connection> connection, SinkNode sink)
      : connection_(std::move(connection)), sink_(std::move(sink)) {}

  platform::AudioResult<std::unique_ptr<platform::RenderStream>> activate() override {
    {
      Connection::Lock lock(*connection_);
      if (!connection_->ready()) {
        return unexpected(connection_->last_error());
      }
    }
    return std::unique_ptr<platform::RenderStream>(
        std::make_unique<PipewireRenderStream>(connection_, sink_.id, sink_.serial));
  }

 private:
  std::shared_ptr<Connection> connection_;
  SinkNode sink_;
};

// The sinks as the graph has them now: what the daemon has sent is taken in first.
platform::AudioResult<std::vector<SinkNode>> current_sinks(Connection& connection) {
  // A failed round trip is returned as the error, and the graph is not read.
  if (auto synced = connection.round_trip(); !synced) {
    return unexpected(std::move(synced).error());
  }
  return connection.graph().sinks();
}

}  // namespace

platform::AudioResult<std::vector<platform::Endpoint>>
PipewireEndpointEnumerator::active_endpoints() {
  Connection::Lock lock(*connection_);
  auto sinks = current_sinks(*connection_);
  if (!sinks) {
    return unexpected(std::move(sinks).error());
  }
  return platform::endpoints_of(std::move(*sinks));
}

std::optional<std::string> PipewireEndpointEnumerator::default_endpoint_id() {
  Connection::Lock lock(*connection_);
  auto sinks = current_sinks(*connection_);
  if (!sinks) {
    return std::nullopt;
  }
  // The name is returned only while a sink of that name is in the list. A name that is missing, or
  // whose sink has gone, gives nullopt.
  const auto name = connection_->graph().default_sink_name();
  for (const auto& sink : *sinks) {
    if (name && sink.name == *name) {
      return name;
    }
  }
  return std::nullopt;
}

platform::AudioResult<std::unique_ptr<platform::RenderEndpoint>>
PipewireEndpointEnumerator::find_active_endpoint(const std::string& id) {
  Connection::Lock lock(*connection_);
  auto sinks = current_sinks(*connection_);
  if (!sinks) {
    return unexpected(std::move(sinks).error());
  }
  for (auto& sink : *sinks) {
    // Ids are matched against sink names, the same strings default_endpoint_id() returns, and not
    // against the numeric node ids.
    if (sink.name == id) {
      return std::unique_ptr<platform::RenderEndpoint>(
          std::make_unique<PipewireRenderEndpoint>(connection_, std::move(sink)));
    }
  }
  // An unknown id is not an error: the result holds a null pointer, which the caller must check.
  return std::unique_ptr<platform::RenderEndpoint>();
}

platform::AudioResult<std::vector<platform::AudioSession>>
PipewireEndpointEnumerator::sessions_of_active_endpoints() {
  Connection::Lock lock(*connection_);
  Graph& graph = connection_->graph();
  // Binding is needed for the streams' state and properties. A second call does nothing.
  graph.follow_streams();
  // The first trip brings the streams' bindings to the daemon, the second their answers.
  auto sinks = current_sinks(*connection_);
  if (!sinks) {
    return unexpected(std::move(sinks).error());
  }
  if (auto synced = connection_->round_trip(); !synced) {
    return unexpected(std::move(synced).error());
  }
  const auto streams = graph.streams();
  const processes::ProcessIdentity identity;
  std::vector<platform::AudioSession> sessions;
  // Sink by stream by link makes the cost sinks × streams × links. A stream linked to two sinks
  // gives one session under each, and sessions come in sink serial order, then stream serial
  // order.
  for (const auto& sink : *sinks) {
    for (const StreamNode* stream : streams) {
      const bool on_sink =
          std::any_of(graph.links().begin(), graph.links().end(), [&](const auto& entry) {
            return entry.second.output_node == stream->id && entry.second.input_node == sink.id;
          });
      const auto owner = stream_owner(graph, *stream, identity);
      // Streams whose owner can't be worked out yet are left out of the list.
      if (!on_sink || !owner) {
        continue;
      }
      // A stream whose node info has not arrived keeps running false, so it is reported as
      // inactive.
      sessions.push_back(platform::AudioSession{*owner, stream->running
                                                            ? platform::SessionState::active
                                                            : platform::SessionState::inactive});
    }
  }
  return sessions;
}

}  // namespace wendrel::pipewire
