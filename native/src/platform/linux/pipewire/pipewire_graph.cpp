/*
 * Mirrors the daemon's registry in maps keyed by global id. on_global files each new global by
 * interface type and media class, on_global_remove erases its id from every map, and each change
 * calls on_change_. Playback streams, once followed, and the "default" metadata object are bound
 * through bind(). The Bound it stores owns the proxy and the listener, whose node-info and
 * metadata events update a stream's state or default_sink_. Readers get copies or pointers sorted
 * by object serial.
 */
#include "platform/linux/pipewire/pipewire_graph.h"

#include <pipewire/extensions/metadata.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/linux/pipewire/default_sink_metadata.h"

namespace wendrel::pipewire {
namespace {

// The whole value must be decimal digits. A null dict, an absent key, "42x", "-1" or a number too
// large for 64 bits all give nullopt.
std::optional<std::uint64_t> number_of(const spa_dict* props, const char* key) {
  const char* text = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
  if (text == nullptr) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const std::string_view view(text);
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (error != std::errc() || end != view.data() + view.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint32_t> id_of(const spa_dict* props, const char* key) {
  const auto value = number_of(props, key);
  // Values above 32 bits give nullopt rather than wrapping: "4294967296" does not become 0.
  if (!value || *value > UINT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*value);
}

// An absent key and an empty value both come back as "".
std::string text_of(const spa_dict* props, const char* key) {
  const char* text = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
  return text != nullptr ? text : "";
}

bool is_sink(std::string_view media_class) {
  // PipeWire's PulseAudio server shows both as sinks.
  return media_class == "Audio/Sink" || media_class == "Audio/Duplex";
}

constexpr std::string_view kPlaybackStream = "Stream/Output/Audio";

}  // namespace

// A proxy this graph bound, with its listener.
struct Graph::Bound {
  Graph* graph = nullptr;
  std::uint32_t id = 0;
  pw_proxy* proxy = nullptr;
  // The hook refers to these event tables rather than copying them, so they live in the Bound with
  // it.
  spa_hook listener{};
  pw_node_events node_events{};
  pw_metadata_events metadata_events{};

  // The hook is removed before the proxy is destroyed, so no event is dispatched to a Bound being
  // freed.
  ~Bound() {
    spa_hook_remove(&listener);
    pw_proxy_destroy(proxy);
  }
};

Graph::Graph(pw_core* core, std::function<void()> on_change)
    : core_(core),
      on_change_(std::move(on_change)),
      registry_listener_(std::make_unique<spa_hook>()) {
  registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
  if (registry_ == nullptr) {
    throw std::bad_alloc();
  }
  // One table is shared by every Graph; `this`, passed as data, tells them apart.
  static const pw_registry_events events = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = &Graph::on_global;
    e.global_remove = &Graph::on_global_remove;
    return e;
  }();
  *registry_listener_ = spa_hook{};
  pw_registry_add_listener(registry_, registry_listener_.get(), &events, this);
}

Graph::~Graph() {
  // Bound proxies go first, then the registry's listener, then the registry itself, which is a
  // proxy underneath.
  bound_.clear();
  spa_hook_remove(registry_listener_.get());
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
}

void Graph::follow_streams() {
  if (following_streams_) {
    return;
  }
  following_streams_ = true;
  // Streams that arrive later are bound in on_global while following_streams_ is set.
  for (const auto& [id, stream] : streams_) {
    bind_stream(id);
  }
}

std::vector<SinkNode> Graph::sinks() const {
  std::vector<SinkNode> sinks;
  sinks.reserve(sinks_.size());
  for (const auto& [id, sink] : sinks_) {
    sinks.push_back(sink);
  }
  // The order comes from the serial, which falls back to the id when the serial property is
  // missing.
  std::sort(sinks.begin(), sinks.end(),
            [](const SinkNode& a, const SinkNode& b) { return a.serial < b.serial; });
  return sinks;
}

std::vector<const StreamNode*> Graph::streams() const {
  std::vector<const StreamNode*> streams;
  streams.reserve(streams_.size());
  for (const auto& [id, stream] : streams_) {
    // The pointers point into streams_ and stay valid only until that stream's global is removed.
    streams.push_back(&stream);
  }
  std::sort(streams.begin(), streams.end(),
            [](const StreamNode* a, const StreamNode* b) { return a->serial < b->serial; });
  return streams;
}

std::optional<std::uint32_t> Graph::client_process_id(std::uint32_t client) const {
  const auto found = clients_.find(client);
  // Both an unknown client and a client announced without a process id give nullopt.
  return found != clients_.end() ? found->second : std::nullopt;
}

void Graph::on_global(void* self, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                      const spa_dict* props) {
  auto& graph = *static_cast<Graph*>(self);
  const std::string_view kind(type);
  // Nodes of any other media class store nothing but still reach on_change_ below.
  if (kind == PW_TYPE_INTERFACE_Node) {
    const std::string media_class = text_of(props, PW_KEY_MEDIA_CLASS);
    const std::uint64_t serial = number_of(props, PW_KEY_OBJECT_SERIAL).value_or(id);
    if (is_sink(media_class)) {
      const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
      graph.sinks_[id] =
          SinkNode{id, serial, text_of(props, PW_KEY_NODE_NAME),
                   description != nullptr ? std::optional<std::string>(description) : std::nullopt};
    } else if (media_class == kPlaybackStream) {
      StreamNode stream;
      stream.id = id;
      stream.serial = serial;
      stream.client = id_of(props, PW_KEY_CLIENT_ID);
      // A repeated id replaces the record, which resets info_known and the reported properties.
      graph.streams_[id] = stream;
      if (graph.following_streams_) {
        graph.bind_stream(id);
      }
    }
  } else if (kind == PW_TYPE_INTERFACE_Port) {
    // Ports without a node id are dropped. The channel may be "".
    const auto node = id_of(props, PW_KEY_NODE_ID);
    if (node) {
      graph.ports_[id] = PortRecord{id, *node, text_of(props, PW_KEY_PORT_DIRECTION) == "out",
                                    text_of(props, PW_KEY_AUDIO_CHANNEL)};
    }
  } else if (kind == PW_TYPE_INTERFACE_Link) {
    const auto output = id_of(props, PW_KEY_LINK_OUTPUT_NODE);
    const auto input = id_of(props, PW_KEY_LINK_INPUT_NODE);
    if (output && input) {
      graph.links_[id] = LinkRecord{*output, *input};
    }
  } else if (kind == PW_TYPE_INTERFACE_Client) {
    graph.clients_[id] = id_of(props, PW_KEY_SEC_PID);
  } else if (kind == PW_TYPE_INTERFACE_Metadata && text_of(props, "metadata.name") == "default") {
    graph.bind_default_metadata(id);
  } else {
    return;
  }
  graph.on_change_();
}

void Graph::on_global_remove(void* self, std::uint32_t id) {
  auto& graph = *static_cast<Graph*>(self);
  // The counts are added rather than joined with ||, so the id is erased from all six maps.
  // Erasing from bound_ destroys the proxy through ~Bound.
  const bool known = graph.sinks_.erase(id) + graph.streams_.erase(id) + graph.ports_.erase(id) +
                         graph.links_.erase(id) + graph.clients_.erase(id) +
                         graph.bound_.erase(id) >
                     0;
  if (known) {
    graph.on_change_();
  }
}

Graph::Bound* Graph::bind(std::uint32_t id, const char* type, std::uint32_t version) {
  auto* proxy = static_cast<pw_proxy*>(pw_registry_bind(registry_, id, type, version, 0));
  if (proxy == nullptr) {
    return nullptr;
  }
  auto bound = std::make_unique<Bound>();
  bound->graph = this;
  bound->id = id;
  bound->proxy = proxy;
  Bound* raw = bound.get();
  // An id that is already bound has its old Bound, and that Bound's proxy, destroyed by this
  // assignment.
  bound_[id] = std::move(bound);
  return raw;
}

void Graph::bind_stream(std::uint32_t id) {
  Bound* bound = bind(id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE);
  if (bound == nullptr) {
    return;
  }
  bound->node_events.version = PW_VERSION_NODE_EVENTS;
  // A captureless lambda converts to the plain function pointer that the event table needs.
  bound->node_events.info = [](void* data, const pw_node_info* info) {
    auto& node = *static_cast<Bound*>(data);
    if (info != nullptr) {
      node.graph->stream_info(node.id, *info);
    }
  };
  pw_proxy_add_object_listener(bound->proxy, &bound->listener, &bound->node_events, bound);
}

void Graph::stream_info(std::uint32_t id, const pw_node_info& info) {
  const auto found = streams_.find(id);
  if (found == streams_.end()) {
    return;
  }
  StreamNode& stream = found->second;
  stream.info_known = true;
  stream.running = info.state == PW_NODE_STATE_RUNNING;
  // The state is taken from every event, but the properties only when this event carries them.
  // Without them the earlier values stay.
  if ((info.change_mask & PW_NODE_CHANGE_MASK_PROPS) != 0) {
    stream.reported_process_id = id_of(info.props, PW_KEY_APP_PROCESS_ID);
    stream.reported_binary = text_of(info.props, PW_KEY_APP_PROCESS_BINARY);
    stream.portal_app_id = text_of(info.props, "pipewire.access.portal.app_id");
    // The presence of the key is enough, whatever its value.
    stream.server_module = info.props != nullptr && spa_dict_lookup(info.props, "pulse.module.id");
  }
  on_change_();
}

void Graph::bind_default_metadata(std::uint32_t id) {
  Bound* bound = bind(id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA);
  if (bound == nullptr) {
    return;
  }
  bound->metadata_events.version = PW_VERSION_METADATA_EVENTS;
  bound->metadata_events.property = [](void* data, std::uint32_t subject, const char* key,
                                       const char*, const char* value) {
    auto& metadata = *static_cast<Bound*>(data);
    // Only entries about the core, the daemon-wide defaults, are followed.
    if (subject == PW_ID_CORE) {
      metadata.graph->default_changed(key, value);
    }
    return 0;
  };
  pw_proxy_add_object_listener(bound->proxy, &bound->listener, &bound->metadata_events, bound);
}

void Graph::default_changed(const char* key, const char* value) {
  // No key: every property was removed.
  if (key == nullptr || std::strcmp(key, "default.audio.sink") == 0) {
    // A removed property has a null value and clears the default. Other keys change nothing and do
    // not call on_change_.
    default_sink_ = key != nullptr && value != nullptr ? sink_name_of_default(value) : std::nullopt;
    on_change_();
  }
}

}  // namespace wendrel::pipewire
