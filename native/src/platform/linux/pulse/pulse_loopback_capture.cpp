/*
 * Captures one process tree's playback by opening a monitor stream per matching sink input and
 * summing the streams in a StreamMixer. Subscription events and listing replies pass through
 * on_event, on_client_info and on_input_info into follow, which sorts each input as tapped,
 * foreign or still unnamed. on_sink_info then attaches streams, and on_read feeds receive, which
 * appends audio and QuietFill gaps to the mixer. The owner's thread pulls packets with
 * next_packet_frames, get_packet and release_packet; every callback runs inside its iterate or
 * drain calls, so the maps and mixer are shared without locks.
 */
#include "platform/linux/pulse/pulse_loopback_capture.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/linux/processes/process_tree.h"
#include "platform/linux/pulse/pulse_error.h"
#include "platform/linux/pulse/pulse_format.h"

namespace wendrel::pulse {
namespace {

// Each monitor stream delivers in chunks of one period.
constexpr std::uint32_t kFragmentBytes = platform::kStreamRate / 1000 *
                                         static_cast<std::uint32_t>(kDevicePeriod.count()) *
                                         platform::kBytesPerFrame;

// Only the caller's reference is dropped; the reply still arrives through the callback given with
// the request.
void release(pa_operation* operation) {
  if (operation != nullptr) {
    pa_operation_unref(operation);
  }
}

}  // namespace

PulseLoopbackCapture::PulseLoopbackCapture(std::shared_ptr<Connection> connection,
                                           std::shared_ptr<platform::ProcessSource> processes,
                                           std::uint32_t root_process_id)
    : connection_(std::move(connection)),
      processes_(std::move(processes)),
      root_process_id_(root_process_id),
      own_process_id_(static_cast<std::uint32_t>(getpid())) {
  // The buffer has room for two floats per frame up to the mixer's pending limit, so packets of
  // that size fit without reallocating on the capture thread.
  packet_.reserve(2 * StreamMixer::kMaxPendingFrames);
}

PulseLoopbackCapture::~PulseLoopbackCapture() {
  // The connection outlives this object, so without unhooking, a later iterate on it would call
  // on_event with a dangling pointer.
  pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
  for (auto& [index, input] : inputs_) {
    detach(input);
  }
}

platform::AudioStatus PulseLoopbackCapture::initialize() {
  pa_context* context = connection_->context();
  pa_context_set_subscribe_callback(
      context,
      [](pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
        on_event(c, static_cast<int>(type), index, self);
      },
      this);
  int subscribed = 0;
  const auto on_done = [](pa_context*, int success, void* result) {
    *static_cast<int*>(result) = success;
  };
  const auto events = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                          PA_SUBSCRIPTION_MASK_CLIENT);
  if (auto status =
          connection_->complete(pa_context_subscribe(context, events, on_done, &subscribed));
      !status) {
    return status;
  }
  // subscribed stays 0 unless the server confirms, so a refusal is caught here even though the
  // operation finished.
  if (subscribed == 0) {
    return unexpected(connection_->last_error());
  }
  // Clients and inputs that come from now on arrive as events; these are the ones already there.
  // A client is always known before its inputs: the server reports it first.
  if (auto status =
          connection_->complete(pa_context_get_client_info_list(context, on_client_info, this));
      !status) {
    return status;
  }
  // Inputs are listed after clients, so their clients are already in clients_ when each input is
  // followed.
  return connection_->complete(pa_context_get_sink_input_info_list(context, on_input_info, this));
}

platform::AudioStatus PulseLoopbackCapture::set_event() {
  // Nothing needs preparing: readiness is signalled by wait_for_event returning, not by an event
  // handle.
  return {};
}

platform::AudioStatus PulseLoopbackCapture::create_capture_client() {
  // Reading goes through the monitor streams attached in follow, so no separate client is made.
  return {};
}

platform::AudioStatus PulseLoopbackCapture::start() {
  if (!connection_->ready()) {
    return unexpected(connection_->last_error());
  }
  // Before this, receive peeks and drops arriving audio without passing it to the mixer or
  // QuietFill.
  delivering_ = true;
  return {};
}

platform::AudioResult<std::uint32_t> PulseLoopbackCapture::next_packet_frames() {
  if (!connection_->ready()) {
    return unexpected(connection_->last_error());
  }
  // The fields are reset first, so an empty result leaves get_packet and release_packet with
  // nothing stale to hand out.
  packet_frames_ = 0;
  packet_silent_ = false;
  if (!delivering_) {
    return packet_frames_;
  }
  auto now = StreamMixer::Clock::now();
  if (!audio_due(now) && silence_due(now) > 0) {
    // Audio that is only late must get in before silence takes its place.
    connection_->drain();
    now = StreamMixer::Clock::now();
  }
  if (audio_due(now)) {
    // Audio wins over silence: the packet takes everything the mixer has ready now, which may
    // exceed kMinPacketFrames.
    packet_frames_ = mixer_.ready_frames(now);
  } else {
    packet_frames_ = silence_due(now);
    // The packet is silent only when frames of silence are due; packet_silent_ tells get_packet to
    // hand out no data.
    packet_silent_ = packet_frames_ > 0;
  }
  return packet_frames_;
}

platform::AudioResult<platform::CapturePacket> PulseLoopbackCapture::get_packet() {
  if (packet_silent_) {
    // A silent packet carries a null data pointer and the silent flag; nothing is taken from the
    // mixer.
    return platform::CapturePacket{nullptr, packet_frames_, true};
  }
  mixer_.take(packet_frames_, packet_);
  // This restarts the gathering clock, so frames left behind get another kPacketGathering before
  // audio_due lets them out alone.
  pending_since_ = StreamMixer::Clock::now();
  return platform::CapturePacket{reinterpret_cast<const std::byte*>(packet_.data()), packet_frames_,
                                 false};
}

platform::AudioStatus PulseLoopbackCapture::release_packet(std::uint32_t) {
  if (packet_silent_) {
    // Only silence handed out is reported to QuietFill, with whether any tapped input is playing;
    // audio reaches it through arrived in receive.
    fill_.filled(packet_frames_, playing());
  }
  packet_frames_ = 0;
  packet_silent_ = false;
  return {};
}

// Returns once a packet is due or the timeout passes, or at once when the connection has failed.
void PulseLoopbackCapture::wait_for_event(std::chrono::milliseconds timeout) {
  const auto deadline = StreamMixer::Clock::now() + timeout;
  while (connection_->ready()) {
    const auto now = StreamMixer::Clock::now();
    if (packet_due(now) || now >= deadline) {
      return;
    }
    if (mixer_.has_pending()) {
      // Servers may deliver in slivers of a millisecond; they are gathered into one packet
      // instead of waking the capture thread for each.
      std::this_thread::sleep_until(std::min(deadline, now + kPacketGathering));
      connection_->drain();
      continue;
    }
    // With nothing pending, the loop blocks in the poll loop until an event, the deadline or
    // QuietFill's next silence, never less than 1 ms ahead, so a past silence time does not make
    // it spin.
    auto wake = deadline;
    if (const auto silence = fill_.next_due(playing()); silence && delivering_) {
      // Audio that arrives in the meantime puts the silence off.
      wake = std::min(wake, std::max(*silence, now + std::chrono::milliseconds(1)));
    }
    connection_->iterate(std::chrono::duration_cast<std::chrono::microseconds>(wake - now));
  }
}

bool PulseLoopbackCapture::packet_due(StreamMixer::Clock::time_point now) const {
  return audio_due(now) || silence_due(now) > 0;
}

bool PulseLoopbackCapture::audio_due(StreamMixer::Clock::time_point now) const {
  const std::uint32_t ready = mixer_.ready_frames(now);
  // Example: 100 frames ready with the first pending 3 ms is not due, the same 100 frames at 5 ms
  // are due, and 240 frames are due at once.
  return ready >= kMinPacketFrames || (ready > 0 && now - pending_since_ >= kPacketGathering);
}

std::uint32_t PulseLoopbackCapture::silence_due(StreamMixer::Clock::time_point now) const {
  // No silence is counted while audio is pending, so pending frames always leave as audio first;
  // none is counted before start or after stop either.
  return delivering_ && !mixer_.has_pending() ? fill_.due(now, playing()) : 0;
}

bool PulseLoopbackCapture::playing() const {
  // True when at least one tracked input is uncorked; with no inputs at all it is false.
  return std::any_of(inputs_.begin(), inputs_.end(),
                     [](const auto& entry) { return !entry.second.corked; });
}

void PulseLoopbackCapture::stop() {
  // Streams are closed but the inputs stay in the maps; one is attached again only when a later
  // event or listing passes it to follow.
  delivering_ = false;
  for (auto& [index, input] : inputs_) {
    detach(input);
  }
}

std::size_t PulseLoopbackCapture::attached_inputs() const {
  return static_cast<std::size_t>(std::count_if(
      inputs_.begin(), inputs_.end(), [](const auto& entry) { return alive(entry.second); }));
}

void PulseLoopbackCapture::on_event(pa_context* context, int type, std::uint32_t index,
                                    void* self) {
  auto* capture = static_cast<PulseLoopbackCapture*>(self);
  // The event type packs the facility and the kind of change; only client and sink-input
  // facilities were subscribed.
  const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
  if (facility == PA_SUBSCRIPTION_EVENT_CLIENT) {
    if (removed) {
      // Dropping the client only affects inputs reported later; inputs already followed keep their
      // state.
      capture->clients_.erase(index);
    } else {
      release(pa_context_get_client_info(context, index, on_client_info, self));
    }
    return;
  }
  if (facility != PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
    return;
  }
  if (removed) {
    capture->forget(index);
    return;
  }
  // A new input, or one that changed: it may have moved, which kills its monitor stream.
  release(pa_context_get_sink_input_info(context, index, on_input_info, self));
}

void PulseLoopbackCapture::on_client_info(pa_context*, const pa_client_info* info, int end,
                                          void* self) {
  // A nonzero end marks the closing call of a listing, which carries no record; errors also arrive
  // with a null info.
  if (end != 0 || info == nullptr) {
    return;
  }
  // A client without a process is not recorded, so its unnamed inputs keep waiting.
  if (const auto process = client_process(*info)) {
    static_cast<PulseLoopbackCapture*>(self)->learn_client(info->index, *process);
  }
}

void PulseLoopbackCapture::learn_client(std::uint32_t client,
                                        const processes::ReportedProcess& process) {
  clients_[client] = process;
  // Matches are copied out first, because follow erases from unnamed_inputs_ and would invalidate
  // the loop's iterator.
  std::vector<SinkInputRecord> named;
  for (const auto& [index, record] : unnamed_inputs_) {
    if (record.client == client) {
      named.push_back(record);
      named.back().process = process;
    }
  }
  for (const SinkInputRecord& record : named) {
    follow(record);
  }
}

void PulseLoopbackCapture::on_input_info(pa_context*, const pa_sink_input_info* info, int end,
                                         void* self) {
  if (end == 0 && info != nullptr) {
    auto* capture = static_cast<PulseLoopbackCapture*>(self);
    capture->follow(sink_input_record(*info, capture->clients_));
  }
}

void PulseLoopbackCapture::follow(const SinkInputRecord& record) {
  auto found = inputs_.find(record.index);
  if (found == inputs_.end()) {
    // Only inputs not yet tracked are sorted; a tracked one just has its sink and cork state
    // refreshed below.
    if (foreign_inputs_.contains(record.index)) {
      return;
    }
    if (!record.process) {
      // insert_or_assign keeps the latest record, so learn_client replays the input's most recent
      // sink and cork state.
      unnamed_inputs_.insert_or_assign(record.index, record);
      return;
    }
    unnamed_inputs_.erase(record.index);
    // in_tree is asked once per input, when its process first becomes known.
    if (!in_tree(*record.process)) {
      foreign_inputs_.insert(record.index);
      return;
    }
    // Each TappedInput sits in a std::map node, so the &input given to on_read as userdata stays
    // valid while other inputs come and go.
    found = inputs_.emplace(record.index, TappedInput{this, record.index, record.sink}).first;
    mixer_.add(record.index);
  }
  TappedInput& input = found->second;
  input.sink = record.sink;
  input.corked = record.corked;
  // PulseAudio ends a monitor stream when its input moves, before it reports the move; on
  // PipeWire the stream follows its input to any sink.
  if (alive(input)) {
    return;
  }
  // A dead stream is released before a new one is made, so an input never holds two monitor
  // streams.
  detach(input);
  if (record.sink == PA_INVALID_INDEX) {
    // Not linked to a sink yet (PipeWire): the stream is tied to the input alone, and hears it
    // from the moment it is linked.
    attach(input, nullptr);
    return;
  }
  // The sink's monitor source name is needed; its reply attaches every dead input on that sink,
  // not only this one.
  release(
      pa_context_get_sink_info_by_index(connection_->context(), record.sink, on_sink_info, this));
}

bool PulseLoopbackCapture::in_tree(const processes::ReportedProcess& process) {
  // A sandbox started since the last input may be this one's: it must count among the owners.
  identity_.forget_sandboxed_processes();
  const std::optional<std::uint32_t> owner = identity_.host_pid(process);
  // Our own playback streams are never part of what is captured.
  return owner && *owner != own_process_id_ &&
         processes::in_process_tree(*processes_, *owner, root_process_id_);
}

void PulseLoopbackCapture::on_sink_info(pa_context*, const pa_sink_info* info, int end,
                                        void* self) {
  // A sink without a monitor source cannot be tapped; its inputs stay detached until a later
  // event.
  if (end != 0 || info == nullptr || info->monitor_source_name == nullptr) {
    return;
  }
  auto* capture = static_cast<PulseLoopbackCapture*>(self);
  for (auto& [index, input] : capture->inputs_) {
    // Checking alive again means an input attached in the meantime is not attached twice, while
    // several inputs on one sink are all served by one reply.
    if (input.sink == info->index && !alive(input)) {
      capture->attach(input, info->monitor_source_name);
    }
  }
}

void PulseLoopbackCapture::attach(TappedInput& input, const char* monitor_source) {
  const pa_sample_spec format = engine_sample_spec();
  pa_stream* stream = pa_stream_new(connection_->context(), "Wendrel capture", &format, nullptr);
  if (stream == nullptr) {
    // Each failure leaves input.stream null; the input stays tracked and is tried again on its
    // next change event.
    return;
  }
  // This restricts the monitor to this one sink input, so only its audio is recorded, not the
  // whole sink's mix.
  if (pa_stream_set_monitor_stream(stream, input.index) < 0) {
    pa_stream_unref(stream);
    return;
  }
  pa_stream_set_read_callback(stream, on_read, &input);
  pa_buffer_attr attributes{};
  // Setting maxlength to -1 leaves the buffer limit to the server; fragsize asks for one period
  // per delivery, and DONT_MOVE keeps the stream where it is, since follow attaches a fresh one
  // when it dies.
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.fragsize = kFragmentBytes;
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream, monitor_source, &attributes, flags) < 0) {
    // The callback is cleared before the unref so nothing can call on_read with this input once
    // the stream is given up.
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_unref(stream);
    return;
  }
  input.stream = stream;
}

void PulseLoopbackCapture::detach(TappedInput& input) {
  if (input.stream == nullptr) {
    return;
  }
  pa_stream_set_read_callback(input.stream, nullptr, nullptr);
  // Only a stream that connected and has not failed or ended is disconnected; any other is just
  // released.
  if (pa_stream_get_state(input.stream) != PA_STREAM_UNCONNECTED &&
      PA_STREAM_IS_GOOD(pa_stream_get_state(input.stream))) {
    pa_stream_disconnect(input.stream);
  }
  pa_stream_unref(input.stream);
  input.stream = nullptr;
}

void PulseLoopbackCapture::forget(std::uint32_t index) {
  // The index is cleared from all three collections, so a later input reusing it is sorted afresh.
  foreign_inputs_.erase(index);
  unnamed_inputs_.erase(index);
  const auto found = inputs_.find(index);
  if (found == inputs_.end()) {
    return;
  }
  detach(found->second);
  inputs_.erase(found);
  // The input is retired from the mixer after its stream is gone, so no further audio for it can
  // be appended.
  mixer_.retire(index);
}

// libpulse calls this with all that is readable, which spares asking it again, each question
// costing a system call.
void PulseLoopbackCapture::on_read(pa_stream*, std::size_t readable, void* tapped) {
  auto& input = *static_cast<TappedInput*>(tapped);
  input.owner->receive(input, readable);
}

void PulseLoopbackCapture::receive(TappedInput& input, std::size_t readable) {
  const auto now = StreamMixer::Clock::now();
  while (readable > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // A failed peek or an empty buffer ends the loop; what remains is left for the next read
    // callback.
    if (pa_stream_peek(input.stream, &data, &bytes) < 0 || bytes == 0) {
      return;
    }
    // The min keeps the unsigned count from wrapping when a peek returns more than readable.
    readable -= std::min(readable, bytes);
    if (delivering_) {
      const std::size_t frames = bytes / platform::kBytesPerFrame;
      // QuietFill says how much silence goes before the chunk and how many leading frames to drop:
      // 480 frames with dropped 100 appends the last 380.
      const QuietFill::Arrival arrival = fill_.arrived(input.index, frames, now);
      if (!mixer_.has_pending()) {
        // The gathering clock starts only for the first frame after the mixer was empty.
        pending_since_ = now;
      }
      mixer_.append_silence(input.index, arrival.silence_before, now);
      // A null pointer with a nonzero size is a hole in the stream, appended as that many frames
      // of silence.
      if (data != nullptr) {
        mixer_.append(
            input.index,
            std::span(static_cast<const float*>(data), 2 * frames).subspan(2 * arrival.dropped),
            now);
      } else {
        mixer_.append_silence(input.index, frames - arrival.dropped, now);
      }
    }
    // Drop follows every peek, even while not delivering, so the stream is emptied and the next
    // peek moves on.
    pa_stream_drop(input.stream);
  }
}

bool PulseLoopbackCapture::alive(const TappedInput& input) {
  // A stream counts as alive while creating or ready; failed, terminated or absent means it must
  // be attached again.
  return input.stream != nullptr && PA_STREAM_IS_GOOD(pa_stream_get_state(input.stream));
}

}  // namespace wendrel::pulse
