/*
 * Drives one playback stream on one sink. initialize sizes the sample ring and connects the
 * stream, inactive, to the sink's serial. start activates it and waits for the first realtime
 * cycle. The output thread then reads free_frames and writes into the ring, while on_process pops
 * what each cycle asks, fills the rest with zeros, counts the cycle and wakes the device event. A
 * stream state of error or unconnected, or the sink leaving the graph, sets failed_; check, seeing
 * that flag or a failed connection, reads the detailed error under the connection lock.
 */
#include "platform/linux/pipewire/pipewire_render_stream.h"

#include <pipewire/pipewire.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/pipewire/engine_stream.h"
#include "platform/linux/pipewire/pipewire_error.h"
#include "platform/linux/pipewire/pipewire_format.h"
#include "platform/linux/pipewire/pipewire_graph.h"

namespace wendrel::pipewire {
namespace {

// How long a failed stream's sink may take to leave the registry when it went away.
constexpr std::chrono::milliseconds kSinkRemovalWait{500};
// How long the first cycle may take after the start.
constexpr std::chrono::seconds kFirstCycleTimeout{5};

// Converts 100-nanosecond units to frames, truncating: 200000 units (20 ms) at a rate of 48000
// gives 200000 * 48000 / 10'000'000 = 960 frames.
std::uint32_t frames_in(platform::ReferenceTime duration) {
  return static_cast<std::uint32_t>(duration.count() * platform::kStreamRate / 10'000'000);
}

}  // namespace

// Owned through events_ on the heap, so the table's address stays fixed for as long as the
// listener refers to it.
struct StreamEvents {
  pw_stream_events events{};
};

PipewireRenderStream::PipewireRenderStream(std::shared_ptr<Connection> connection,
                                           std::uint32_t sink_id, std::uint64_t sink_serial)
    : connection_(std::move(connection)),
      sink_id_(sink_id),
      sink_serial_(sink_serial),
      listener_(std::make_unique<spa_hook>()),
      events_(std::make_unique<StreamEvents>()) {
  *listener_ = spa_hook{};
  Connection::Lock lock(*connection_);
  // On each call the listener runs sink_may_be_gone, so losing the sink or the connection sets
  // failed_ and wakes a waiting output thread.
  graph_listener_ = connection_->add_graph_listener([this] { sink_may_be_gone(); });
}

PipewireRenderStream::~PipewireRenderStream() {
  Connection::Lock lock(*connection_);
  // The listener is removed before the stream is destroyed, all under the lock, so no callback
  // reaches a half-torn-down object; stream_ is non-null only once initialize created it.
  connection_->remove_graph_listener(graph_listener_);
  if (stream_ != nullptr) {
    spa_hook_remove(listener_.get());
    pw_stream_destroy(stream_);
  }
}

platform::AudioResult<platform::ReferenceTime> PipewireRenderStream::minimum_device_period() {
  Connection::Lock lock(*connection_);
  if (!connection_->ready()) {
    return unexpected(connection_->last_error());
  }
  // One quantum converted back to 100-nanosecond units: 1024 frames at 48000 gives 10240000000 /
  // 48000 = 213333.
  return platform::ReferenceTime(std::int64_t{kQuantumFrames} * 10'000'000 / platform::kStreamRate);
}

platform::AudioStatus PipewireRenderStream::initialize(platform::ReferenceTime buffer_duration) {
  buffer_frames_ = std::max(frames_in(buffer_duration), kRenderBufferFrames);
  // Capacity counts samples, not frames, so the ring holds 2 * buffer_frames / kStreamChannels
  // frames; push drops whatever does not fit.
  ring_.emplace(std::size_t{2} * buffer_frames_);
  Connection::Lock lock(*connection_);
  if (!connection_->ready()) {
    return unexpected(connection_->last_error());
  }
  const std::string latency = node_latency();
  const std::string target = std::to_string(sink_serial_);
  // Dont-reconnect keeps the session manager from moving the stream elsewhere when its sink goes,
  // so the loss shows up as a failure.
  pw_properties* properties =
      pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                        PW_KEY_MEDIA_ROLE, "Music", PW_KEY_NODE_NAME, "Wendrel", PW_KEY_MEDIA_NAME,
                        "Wendrel", PW_KEY_NODE_LATENCY, latency.c_str(), PW_KEY_TARGET_OBJECT,
                        target.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
  stream_ = pw_stream_new(connection_->core(), "Wendrel", properties);
  if (stream_ == nullptr) {
    // pw_stream_new reports its failure through errno.
    return failure(errno);
  }
  events_->events.version = PW_VERSION_STREAM_EVENTS;
  events_->events.process = &PipewireRenderStream::on_process;
  // A captureless lambda adapts the pw_stream_state parameters to the int-based on_state_changed.
  events_->events.state_changed = [](void* self, pw_stream_state old_state, pw_stream_state state,
                                     const char* error) {
    on_state_changed(self, old_state, state, error);
  };
  pw_stream_add_listener(stream_, listener_.get(), &events_->events, this);
  // INACTIVE connects without processing until start; RT_PROCESS runs on_process on the realtime
  // thread; MAP_BUFFERS gives it mapped memory.
  const auto flags = static_cast<pw_stream_flags>(
      PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_INACTIVE | PW_STREAM_FLAG_MAP_BUFFERS |
      PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_DONT_RECONNECT);
  std::array<std::uint8_t, 1024> format{};
  auto connected = connect_in_format(*connection_, stream_, PW_DIRECTION_OUTPUT, flags,
                                     stream_format(format), [this] { return failed_.load(); });
  // A failure seen while connecting wins over the connect result, because it names the sink or
  // stream cause.
  if (auto failed = failure_locked()) {
    return unexpected(std::move(*failed));
  }
  return connected;
}

platform::AudioStatus PipewireRenderStream::set_event() {
  return check();
}

platform::AudioStatus PipewireRenderStream::create_render_client() {
  return check();
}

// Returns once the graph has run the stream, which may take a while after the session manager
// linked it: from then on the device asks on its own rhythm, and the engine, which counts from the
// start, sees the audio that came meanwhile as missed instead of playing all of it late. The state
// reads streaming only long after the first cycles, so the cycles themselves are counted.
platform::AudioStatus PipewireRenderStream::start() {
  {
    Connection::Lock lock(*connection_);
    if (auto failed = failure_locked()) {
      return unexpected(std::move(*failed));
    }
    if (const int result = pw_stream_set_active(stream_, true); result < 0) {
      return failure(result);
    }
  }
  // The first cycle, without the lock: the loop must go on meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + kFirstCycleTimeout;
  // The acquire load pairs with the release increment in on_process; the loop also ends early once
  // the stream or the connection fails.
  while (cycles_.load(std::memory_order_acquire) == 0 && !failed_.load() &&
         !connection_->failed()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return failure(ETIMEDOUT);
    }
    // Waits only for what is left of the deadline; WakeEvent rounds it up to whole milliseconds.
    device_event_.wait(std::chrono::duration_cast<std::chrono::microseconds>(deadline - now));
  }
  // Reports the failure if one ended the loop, success if a cycle ran.
  return check();
}

platform::AudioResult<std::uint32_t> PipewireRenderStream::free_frames() {
  if (auto status = check(); !status) {
    return unexpected(std::move(status).error());
  }
  const std::size_t queued = ring_->size() / platform::kStreamChannels;
  // The min keeps the subtraction from wrapping when the ring holds more than one buffer: with two
  // channels, a buffer of 960 and 500 queued samples (250 frames), 710 frames are free.
  return static_cast<std::uint32_t>(buffer_frames_ - std::min<std::size_t>(queued, buffer_frames_));
}

platform::AudioStatus PipewireRenderStream::write(std::span<const std::byte> bytes) {
  if (auto status = check(); !status) {
    return status;
  }
  // A trailing partial float is ignored, and samples beyond the ring's room are dropped silently.
  const std::span samples(reinterpret_cast<const float*>(bytes.data()),
                          bytes.size() / sizeof(float));
  ring_->push(samples);
  return {};
}

void PipewireRenderStream::wait_for_event(std::chrono::milliseconds timeout) {
  device_event_.wait(timeout);
}

void PipewireRenderStream::stop() {
  Connection::Lock lock(*connection_);
  pw_stream_set_active(stream_, false);
}

// On the realtime thread: no allocation, no lock, no call that waits.
void PipewireRenderStream::on_process(void* self) {
  auto& render = *static_cast<PipewireRenderStream*>(self);
  pw_buffer* buffer = pw_stream_dequeue_buffer(render.stream_);
  // Without a buffer the cycle is neither counted nor signalled.
  if (buffer == nullptr) {
    return;
  }
  spa_data& data = buffer->buffer->datas[0];
  if (data.data != nullptr) {
    const std::uint32_t room = data.maxsize / platform::kBytesPerFrame;
    const auto asked = buffer->requested > 0 ? buffer->requested : std::uint64_t{kQuantumFrames};
    // Frames are what the graph requested, or one quantum if it asked for none, capped by the
    // buffer's room: a request of 0 with a 1024 quantum and room for 512 frames gives 512.
    const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(asked, room));
    auto* samples = static_cast<float*>(data.data);
    const std::size_t wanted = std::size_t{frames} * platform::kStreamChannels;
    const std::size_t taken = render.ring_->pop(std::span(samples, wanted));
    // An underrun plays silence instead of the buffer's stale contents.
    std::fill(samples + taken, samples + wanted, 0.0f);
    data.chunk->offset = 0;
    data.chunk->stride = platform::kBytesPerFrame;
    data.chunk->size = frames * platform::kBytesPerFrame;
    buffer->size = frames;
  }
  pw_stream_queue_buffer(render.stream_, buffer);
  // Counted even when the buffer had no mapped data; the release pairs with start's acquire.
  render.cycles_.fetch_add(1, std::memory_order_release);
  render.device_event_.signal();
}

void PipewireRenderStream::on_state_changed(void* self, int, int state, const char* error) {
  auto& render = *static_cast<PipewireRenderStream*>(self);
  // Unconnected counts as failure because the stream never reconnects: ENODEV for it, EIO for
  // error.
  if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
    render.stream_error_ = error != nullptr ? error : "";
    render.stream_error_number_ = state == PW_STREAM_STATE_ERROR ? EIO : ENODEV;
    render.failed_.store(true);
    render.device_event_.signal();
  }
}

void PipewireRenderStream::sink_may_be_gone() {
  if (!sink_present() || !connection_->ready()) {
    failed_.store(true);
    device_event_.signal();
  }
}

std::optional<platform::AudioError> PipewireRenderStream::failure_locked() {
  if (!connection_->ready()) {
    return connection_->last_error();
  }
  if (failed_.load() && sink_present()) {
    // The session manager ends a stream whose sink goes away, which may come before the registry
    // tells of the sink's removal.
    connection_->wait_until([this] { return !sink_present(); }, kSinkRemovalWait);
  }
  if (failed_.load() && !sink_present()) {
    return error(ENODEV);
  }
  // Otherwise the stream's own state error, with the layer's text.
  if (stream_error_number_ != 0) {
    return error(stream_error_number_, stream_error_);
  }
  return std::nullopt;
}

bool PipewireRenderStream::sink_present() const {
  // Scans the graph's sink list by id on every call.
  const auto sinks = connection_->graph().sinks();
  return std::any_of(sinks.begin(), sinks.end(),
                     [this](const SinkNode& sink) { return sink.id == sink_id_; });
}

platform::AudioStatus PipewireRenderStream::check() {
  // The common path takes no lock; only a failure pays for the lock and the detailed read.
  if (!failed_.load(std::memory_order_relaxed) && !connection_->failed()) {
    return {};
  }
  Connection::Lock lock(*connection_);
  if (auto failed = failure_locked()) {
    return unexpected(std::move(*failed));
  }
  return {};
}

}  // namespace wendrel::pipewire
