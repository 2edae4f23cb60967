#include "platform/linux/pipewire/pipewire_loopback_capture.h"

#include <pipewire/pipewire.h>
#include <spa/node/io.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/pipewire/capture_channels.h"
#include "platform/linux/pipewire/engine_stream.h"
#include "platform/linux/pipewire/pipewire_error.h"
#include "platform/linux/pipewire/pipewire_format.h"
#include "platform/linux/pipewire/pipewire_graph.h"
#include "platform/linux/pipewire/stream_owner.h"
#include "platform/linux/processes/process_tree.h"

namespace wendrel::pipewire {
namespace {

// A second of audio between the realtime callback and the capture thread.
constexpr std::size_t kRingFrames = platform::kStreamRate;
constexpr std::size_t kRingChunks = 1024;
constexpr std::uint32_t kStreamKey = 0;
constexpr std::uint32_t kCaptureFrameBytes = kCaptureChannels * sizeof(float);
// Cycles the capture runs before it delivers, and how long they may take all told.
constexpr std::uint64_t kSettleCycles = 4;
// More skipped than this is no skip but a clock that started again.
constexpr std::uint64_t kMostSkippedFrames = platform::kStreamRate / 10;
constexpr std::chrono::milliseconds kSettleTimeout{500};

}  // namespace

struct CaptureEvents {
  pw_stream_events events{};
};

PipewireLoopbackCapture::PipewireLoopbackCapture(std::shared_ptr<Connection> connection,
                                                 std::shared_ptr<platform::ProcessSource> processes,
                                                 std::uint32_t root_process_id)
    : connection_(std::move(connection)),
      processes_(std::move(processes)),
      root_process_id_(root_process_id),
      own_process_id_(static_cast<std::uint32_t>(getpid())),
      listener_(std::make_unique<spa_hook>()),
      events_(std::make_unique<CaptureEvents>()),
      samples_(kRingFrames * kCaptureChannels),
      chunks_(kRingChunks) {
  *listener_ = spa_hook{};
  chunk_.resize(kRingFrames * kCaptureChannels);
  stereo_chunk_.resize(kRingFrames * platform::kStreamChannels);
  packet_.reserve(2 * pulse::StreamMixer::kMaxPendingFrames);
  mixer_.add(kStreamKey);
}

PipewireLoopbackCapture::~PipewireLoopbackCapture() {
  Connection::Lock lock(*connection_);
  if (graph_listener_) {
    connection_->remove_graph_listener(*graph_listener_);
  }
  for (auto& [port, links] : links_) {
    for (pw_proxy* link : links) {
      pw_proxy_destroy(link);
    }
  }
  if (stream_ != nullptr) {
    spa_hook_remove(listener_.get());
    pw_stream_destroy(stream_);
  }
}

platform::AudioStatus PipewireLoopbackCapture::initialize() {
  Connection::Lock lock(*connection_);
  if (!connection_->ready()) {
    return unexpected(connection_->last_error());
  }
  connection_->graph().follow_streams();
  const std::string latency = node_latency();
  // Linked by no one but this capture: without autoconnect the session manager leaves it alone,
  // and it is never moved to a microphone. It runs every cycle even when a stream of the tree
  // that is still linked has stopped: the audio of a pause then comes as zeros, on time, instead
  // of not at all.
  pw_properties* properties = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_NAME,
      "Wendrel capture", PW_KEY_MEDIA_NAME, "Wendrel capture", PW_KEY_NODE_LATENCY, latency.c_str(),
      PW_KEY_NODE_DONT_RECONNECT, "true", PW_KEY_NODE_ALWAYS_PROCESS, "true", nullptr);
  stream_ = pw_stream_new(connection_->core(), "Wendrel capture", properties);
  if (stream_ == nullptr) {
    return failure(errno);
  }
  events_->events.version = PW_VERSION_STREAM_EVENTS;
  events_->events.process = &PipewireLoopbackCapture::on_process;
  events_->events.state_changed = [](void* self, pw_stream_state, pw_stream_state state,
                                     const char* error) { on_state_changed(self, state, error); };
  events_->events.io_changed = [](void* self, std::uint32_t id, void* area, std::uint32_t) {
    if (id == SPA_IO_Position) {
      static_cast<PipewireLoopbackCapture*>(self)->position_.store(
          static_cast<spa_io_position*>(area), std::memory_order_release);
    }
  };
  pw_stream_add_listener(stream_, listener_.get(), &events_->events, this);
  const auto flags = static_cast<pw_stream_flags>(
      PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_DONT_RECONNECT);
  std::array<std::uint8_t, 1024> format{};
  auto connected = connect_in_format(*connection_, stream_, PW_DIRECTION_INPUT, flags,
                                     stream_format(format, kCapturePositions),
                                     [this] { return stream_failed_; });
  if (auto failed = failure_locked()) {
    return unexpected(std::move(*failed));
  }
  if (!connected) {
    return connected;
  }
  own_node_ = pw_stream_get_node_id(stream_);
  // The capture's own ports and the tree's streams as they are now, then as they change.
  if (auto synced = connection_->round_trip(); !synced) {
    return synced;
  }
  graph_listener_ = connection_->add_graph_listener([this] { follow_graph(); });
  follow_graph();
  return connection_->round_trip();
}

platform::AudioStatus PipewireLoopbackCapture::set_event() {
  return check();
}

platform::AudioStatus PipewireLoopbackCapture::create_capture_client() {
  return check();
}

platform::AudioStatus PipewireLoopbackCapture::start() {
  if (auto status = check(); !status) {
    return status;
  }
  // Linking the tree's streams into the capture makes the graph settle on the capture's quantum,
  // and the cycle in which it changes over runs the capture late or not at all: as the first
  // audio, such a gap would reach the outputs after they had begun to play and move the ones
  // without delay behind the others. The packets begin once the capture runs on a steady rhythm.
  const auto first = cycles_.load();
  const auto deadline = Clock::now() + kSettleTimeout;
  while (cycles_.load() < first + kSettleCycles && Clock::now() < deadline && !failed_.load() &&
         !connection_->failed()) {
    data_event_.wait(std::chrono::duration_cast<std::chrono::microseconds>(kSettleTimeout));
  }
  delivering_.store(true);
  return {};
}

platform::AudioResult<std::uint32_t> PipewireLoopbackCapture::next_packet_frames() {
  if (auto status = check(); !status) {
    return unexpected(std::move(status).error());
  }
  packet_frames_ = 0;
  packet_silent_ = false;
  if (!delivering_.load()) {
    return packet_frames_;
  }
  take_chunks();
  const auto now = Clock::now();
  packet_frames_ = mixer_.ready_frames(now);
  if (packet_frames_ == 0) {
    packet_frames_ = silence_due(now);
    packet_silent_ = packet_frames_ > 0;
  }
  return packet_frames_;
}

platform::AudioResult<platform::CapturePacket> PipewireLoopbackCapture::get_packet() {
  if (packet_silent_) {
    return platform::CapturePacket{nullptr, packet_frames_, true};
  }
  mixer_.take(packet_frames_, packet_);
  return platform::CapturePacket{reinterpret_cast<const std::byte*>(packet_.data()), packet_frames_,
                                 false};
}

platform::AudioStatus PipewireLoopbackCapture::release_packet(std::uint32_t) {
  if (packet_silent_) {
    fill_.filled(packet_frames_, linked_.load());
  }
  packet_frames_ = 0;
  packet_silent_ = false;
  return {};
}

void PipewireLoopbackCapture::wait_for_event(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!failed_.load() && !connection_->failed()) {
    take_chunks();
    const auto now = Clock::now();
    if (packet_due(now) || now >= deadline) {
      return;
    }
    auto wake = deadline;
    if (const auto silence = fill_.next_due(linked_.load()); silence && delivering_.load()) {
      wake = std::min(wake, std::max(*silence, now + std::chrono::milliseconds(1)));
    }
    data_event_.wait(std::chrono::duration_cast<std::chrono::microseconds>(wake - now));
  }
}

void PipewireLoopbackCapture::stop() {
  delivering_.store(false);
  Connection::Lock lock(*connection_);
  pw_stream_set_active(stream_, false);
}

// Moves what the realtime callback handed over into the mixer, each chunk at its own time.
void PipewireLoopbackCapture::take_chunks() {
  Chunk chunk;
  while (chunks_.pop(std::span(&chunk, 1)) == 1) {
    const std::size_t count = std::size_t{chunk.frames} * platform::kStreamChannels;
    samples_.pop(std::span(chunk_).first(std::size_t{chunk.frames} * kCaptureChannels));
    fold_to_stereo(
        std::span<const float>(chunk_).first(std::size_t{chunk.frames} * kCaptureChannels),
        stereo_chunk_);
    const pulse::QuietFill::Arrival arrival = fill_.arrived(kStreamKey, chunk.frames, chunk.at);
    mixer_.append_silence(kStreamKey, arrival.silence_before, chunk.at);
    mixer_.append(kStreamKey,
                  std::span<const float>(stereo_chunk_)
                      .first(count)
                      .subspan(arrival.dropped * platform::kStreamChannels),
                  chunk.at);
  }
}

bool PipewireLoopbackCapture::packet_due(Clock::time_point now) const {
  return mixer_.ready_frames(now) > 0 || silence_due(now) > 0;
}

std::uint32_t PipewireLoopbackCapture::silence_due(Clock::time_point now) const {
  return delivering_.load() && !mixer_.has_pending() ? fill_.due(now, linked_.load()) : 0;
}

// On the realtime thread: no allocation, no lock, no call that waits.
void PipewireLoopbackCapture::on_process(void* self) {
  auto& capture = *static_cast<PipewireLoopbackCapture*>(self);
  pw_buffer* buffer = pw_stream_dequeue_buffer(capture.stream_);
  if (buffer == nullptr) {
    return;
  }
  const spa_data& data = buffer->buffer->datas[0];
  const bool linked = capture.linked_.load(std::memory_order_acquire);
  const std::uint32_t skipped = capture.skipped_frames();
  if (data.data != nullptr && capture.delivering_.load(std::memory_order_acquire) &&
      (linked || capture.heard_)) {
    const std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
    const std::uint32_t size = std::min(data.chunk->size, data.maxsize - offset);
    const std::uint32_t cycle = linked ? size / kCaptureFrameBytes : capture.cycle_frames();
    // The cycles the graph skipped were silence on the application's own device too: handed over
    // as such, the audio after them keeps its place on the graph's clock.
    const std::uint32_t frames = cycle + (capture.heard_ ? skipped : 0);
    const std::size_t count = std::size_t{frames} * kCaptureChannels;
    // A capture thread that fell a second behind loses the newest audio, never the order.
    if (cycle > 0 && capture.samples_.capacity() - capture.samples_.size() >= count &&
        capture.chunks_.capacity() - capture.chunks_.size() >= 1) {
      capture.samples_.push_default(std::size_t{frames - cycle} * kCaptureChannels);
      if (linked) {
        const auto* samples =
            reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(data.data) + offset);
        capture.samples_.push(std::span(samples, std::size_t{cycle} * kCaptureChannels));
        capture.heard_ = true;
      } else {
        capture.samples_.push_default(std::size_t{cycle} * kCaptureChannels);
      }
      const Chunk chunk{frames, Clock::now()};
      capture.chunks_.push(std::span(&chunk, 1));
    }
  }
  capture.cycles_.fetch_add(1, std::memory_order_release);
  pw_stream_queue_buffer(capture.stream_, buffer);
  capture.data_event_.signal();
}

std::uint32_t PipewireLoopbackCapture::skipped_frames() {
  const spa_io_position* position = position_.load(std::memory_order_acquire);
  if (position == nullptr || position->clock.rate.denom == 0) {
    return 0;
  }
  const spa_io_clock& clock = position->clock;
  std::uint64_t skipped = 0;
  if (expected_position_ && clock.id == clock_id_ && clock.position > *expected_position_) {
    skipped = (clock.position - *expected_position_) * platform::kStreamRate / clock.rate.denom;
  } else if (expected_nsec_ && clock.id != clock_id_ && clock.nsec > *expected_nsec_) {
    // The graph moved the stream to another driver, whose cycles began later than the next of
    // the old one would have: on the system's clock, which every driver's cycles are timed by.
    skipped = (clock.nsec - *expected_nsec_) * platform::kStreamRate / 1'000'000'000;
  }
  clock_id_ = clock.id;
  expected_position_ = clock.position + clock.duration;
  expected_nsec_ = clock.nsec + clock.duration * 1'000'000'000 / clock.rate.denom;
  return skipped <= kMostSkippedFrames ? static_cast<std::uint32_t>(skipped) : 0;
}

std::uint32_t PipewireLoopbackCapture::cycle_frames() const {
  const spa_io_position* position = position_.load(std::memory_order_acquire);
  if (position == nullptr || position->clock.duration == 0) {
    return kQuantumFrames;
  }
  // The graph's quantum is of the graph's rate; the stream's rate is the engine's.
  const auto rate =
      position->clock.rate.denom != 0 ? position->clock.rate.denom : platform::kStreamRate;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(
      position->clock.duration * platform::kStreamRate / rate, kRingFrames));
}

void PipewireLoopbackCapture::on_state_changed(void* self, int state, const char* error) {
  auto& capture = *static_cast<PipewireLoopbackCapture*>(self);
  if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
    capture.stream_error_ = error != nullptr ? error : "";
    capture.stream_failed_ = true;
    capture.failed_.store(true);
    capture.data_event_.signal();
    capture.connection_->wake();
  }
}

void PipewireLoopbackCapture::follow_graph() {
  if (!connection_->ready()) {
    failed_.store(true);
    data_event_.signal();
    return;
  }
  const Graph& graph = connection_->graph();
  const auto& ports = graph.ports();
  // Links of ports that went are gone on the daemon already.
  for (auto entry = links_.begin(); entry != links_.end();) {
    if (ports.contains(entry->first)) {
      ++entry;
      continue;
    }
    for (pw_proxy* link : entry->second) {
      pw_proxy_destroy(link);
    }
    entry = links_.erase(entry);
  }
  std::set<std::uint32_t> present;
  for (const StreamNode* stream : graph.streams()) {
    present.insert(stream->id);
    if (!in_tree(stream->id)) {
      continue;
    }
    for (const auto& [id, port] : ports) {
      if (port.node == stream->id && port.output && !links_.contains(id)) {
        link_port(id, port.channel);
      }
    }
  }
  std::erase_if(tree_nodes_,
                [&present](const auto& entry) { return !present.contains(entry.first); });
  linked_.store(!links_.empty(), std::memory_order_release);
}

bool PipewireLoopbackCapture::in_tree(std::uint32_t stream_node) {
  if (const auto known = tree_nodes_.find(stream_node); known != tree_nodes_.end()) {
    return known->second;
  }
  const Graph& graph = connection_->graph();
  for (const StreamNode* stream : graph.streams()) {
    if (stream->id != stream_node) {
      continue;
    }
    // A sandbox started since the last stream may hold this one's owner.
    identity_.forget_sandboxed_processes();
    const auto owner = stream_owner(graph, *stream, identity_);
    if (!owner) {
      return false;  // not known yet: asked again with the next change
    }
    // The program's own render streams are never part of what is captured.
    const bool member = *owner != own_process_id_ &&
                        processes::in_process_tree(*processes_, *owner, root_process_id_);
    tree_nodes_[stream_node] = member;
    return member;
  }
  return false;
}

// One link into the capture's port of the same channel; a mono stream into both front ones.
void PipewireLoopbackCapture::link_port(std::uint32_t output_port, const std::string& channel) {
  const auto& ports = connection_->graph().ports();
  const std::uint32_t output_node = ports.at(output_port).node;
  const auto takes = [&channel](const std::string& input) {
    return input == channel || (channel == "MONO" && (input == "FL" || input == "FR"));
  };
  std::vector<pw_proxy*> links;
  for (const auto& [id, port] : ports) {
    if (port.node != own_node_ || port.output || !takes(port.channel)) {
      continue;
    }
    const std::string output_node_text = std::to_string(output_node);
    const std::string output_port_text = std::to_string(output_port);
    const std::string input_node_text = std::to_string(own_node_);
    const std::string input_port_text = std::to_string(id);
    pw_properties* properties = pw_properties_new(
        PW_KEY_LINK_OUTPUT_NODE, output_node_text.c_str(), PW_KEY_LINK_OUTPUT_PORT,
        output_port_text.c_str(), PW_KEY_LINK_INPUT_NODE, input_node_text.c_str(),
        PW_KEY_LINK_INPUT_PORT, input_port_text.c_str(), PW_KEY_OBJECT_LINGER, "false", nullptr);
    auto* link = static_cast<pw_proxy*>(
        pw_core_create_object(connection_->core(), "link-factory", PW_TYPE_INTERFACE_Link,
                              PW_VERSION_LINK, &properties->dict, 0));
    pw_properties_free(properties);
    if (link != nullptr) {
      links.push_back(link);
    }
  }
  // Until the capture's own ports are known there is nothing to link to: tried again then.
  if (!links.empty()) {
    links_[output_port] = std::move(links);
  }
}

platform::AudioStatus PipewireLoopbackCapture::check() const {
  if (!failed_.load() && !connection_->failed()) {
    return {};
  }
  Connection::Lock lock(*connection_);
  if (auto failed = failure_locked()) {
    return unexpected(std::move(*failed));
  }
  return {};
}

std::optional<platform::AudioError> PipewireLoopbackCapture::failure_locked() const {
  if (!connection_->ready()) {
    return connection_->last_error();
  }
  if (stream_failed_) {
    return error(EIO, stream_error_);
  }
  return std::nullopt;
}

}  // namespace wendrel::pipewire
