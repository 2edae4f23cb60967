#pragma once

// What the daemon's registry tells of the graph, kept up to date on the connection's loop:
// the sinks, the playback streams with their owners and states, the ports, the links, the
// clients and the default sink. Playback streams are bound to read their state and their
// properties (the registry leaves the owner's process out) once follow_streams() is called;
// connections that only play do not need them. Read and change it only under the
// connection's lock.

#include <pipewire/pipewire.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wendrel::pipewire {

struct SinkNode {
  std::uint32_t id = 0;
  std::uint64_t serial = 0;
  std::string name;
  std::optional<std::string> description;
};

// A playback stream (media class Stream/Output/Audio) of any client.
struct StreamNode {
  std::uint32_t id = 0;
  std::uint64_t serial = 0;
  std::optional<std::uint32_t> client;
  bool info_known = false;  // state and properties below have been read
  bool running = false;
  // What the stream says of its process (PipeWire's PulseAudio server puts its client's
  // properties there).
  std::optional<std::uint32_t> reported_process_id;
  std::string reported_binary;
  std::string portal_app_id;
  // Made by a module of PipeWire's PulseAudio server (the playback side of a remap sink or a
  // loopback): no application's.
  bool server_module = false;
};

struct PortRecord {
  std::uint32_t id = 0;
  std::uint32_t node = 0;
  bool output = false;
  std::string channel;  // FL, FR, MONO, …
};

struct LinkRecord {
  std::uint32_t output_node = 0;
  std::uint32_t input_node = 0;
};

class Graph {
 public:
  Graph(pw_core* core, std::function<void()> on_change);
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;
  ~Graph();

  // Binds every playback stream, those there now and those to come.
  void follow_streams();

  // Sinks in the order the daemon made them.
  std::vector<SinkNode> sinks() const;
  std::optional<std::string> default_sink_name() const { return default_sink_; }
  // Playback streams in the order the daemon made them.
  std::vector<const StreamNode*> streams() const;
  const std::map<std::uint32_t, PortRecord>& ports() const { return ports_; }
  const std::map<std::uint32_t, LinkRecord>& links() const { return links_; }
  // The process id the daemon took from the socket of a client.
  std::optional<std::uint32_t> client_process_id(std::uint32_t client) const;

 private:
  struct Bound;
  static void on_global(void* self, std::uint32_t id, std::uint32_t permissions, const char* type,
                        std::uint32_t version, const spa_dict* props);
  static void on_global_remove(void* self, std::uint32_t id);
  Bound* bind(std::uint32_t id, const char* type, std::uint32_t version);
  void bind_stream(std::uint32_t id);
  void bind_default_metadata(std::uint32_t id);
  void stream_info(std::uint32_t id, const pw_node_info& info);
  void default_changed(const char* key, const char* value);

  pw_core* core_;
  std::function<void()> on_change_;
  pw_registry* registry_ = nullptr;
  std::unique_ptr<spa_hook> registry_listener_;
  bool following_streams_ = false;
  std::map<std::uint32_t, SinkNode> sinks_;
  std::map<std::uint32_t, StreamNode> streams_;
  std::map<std::uint32_t, PortRecord> ports_;
  std::map<std::uint32_t, LinkRecord> links_;
  std::map<std::uint32_t, std::optional<std::uint32_t>> clients_;
  std::map<std::uint32_t, std::unique_ptr<Bound>> bound_;
  std::optional<std::string> default_sink_;
};

}  // namespace wendrel::pipewire
