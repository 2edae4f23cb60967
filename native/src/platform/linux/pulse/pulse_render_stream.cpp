#include "platform/linux/pulse/pulse_render_stream.h"

#include <pulse/error.h>
#include <pulse/stream.h>

#include <algorithm>

#include "platform/linux/pulse/pulse_error.h"
#include "platform/linux/pulse/pulse_format.h"

namespace wendrel::pulse {

PulseRenderStream::PulseRenderStream(std::shared_ptr<Connection> connection, std::string sink_name)
    : connection_(std::move(connection)), sink_name_(std::move(sink_name)) {}

PulseRenderStream::~PulseRenderStream() {
  if (stream_ != nullptr) {
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
}

platform::AudioResult<platform::ReferenceTime> PulseRenderStream::minimum_device_period() {
  if (!connection_->ready()) {
    return unexpected(connection_->last_error());
  }
  return platform::ReferenceTime(kDevicePeriod);
}

platform::AudioStatus PulseRenderStream::initialize(platform::ReferenceTime buffer_duration) {
  const pa_sample_spec format = engine_sample_spec();
  stream_ = pa_stream_new(connection_->context(), "Wendrel", &format, nullptr);
  if (stream_ == nullptr) {
    return unexpected(connection_->last_error());
  }
  const std::uint32_t period_frames = std::max<std::uint32_t>(frames_in(buffer_duration), 1);
  const std::uint32_t period_bytes = period_frames * platform::kBytesPerFrame;
  // With latency adjustment the server gives the sink (tlength - 2 * minreq) / 2 of latency and
  // keeps the rest of tlength as the stream's buffer. Three periods with a request from half a
  // period on give the sink one period, so that it renders once a period, and each request
  // comes together with the release of the period just played: the thread wakes once a
  // period. A request from a whole period on would leave the sink half a period, rendering
  // twice a period, the request and the release each waking the thread. Either way the buffer
  // and the sink hold three periods in all. Playback starts with the first period written.
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = 3 * period_bytes;
  attributes.prebuf = period_bytes;
  attributes.minreq = std::max<std::uint32_t>(period_frames / 2, 1) * platform::kBytesPerFrame;
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  // A stream that cannot follow its sink is killed with it instead of being moved elsewhere.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED |
                                                    PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_playback(stream_, sink_name_.c_str(), &attributes, flags, nullptr,
                                 nullptr) < 0) {
    return unexpected(connection_->last_error());
  }
  pa_stream* stream = stream_;
  const bool settled = connection_->run_until(
      [stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
  if (!settled && connection_->ready()) {
    return failure(PA_ERR_TIMEOUT);
  }
  return check_ready();
}

platform::AudioStatus PulseRenderStream::set_event() {
  pa_stream_set_write_callback(stream_, &PulseRenderStream::on_write_request, this);
  return check_ready();
}

platform::AudioStatus PulseRenderStream::create_render_client() {
  return check_ready();
}

platform::AudioStatus PulseRenderStream::start() {
  int succeeded = 0;
  const auto on_done = [](pa_stream*, int success, void* result) {
    *static_cast<int*>(result) = success;
  };
  auto status = connection_->complete(pa_stream_cork(stream_, 0, on_done, &succeeded));
  if (!status) {
    return status;
  }
  if (succeeded == 0) {
    return unexpected(connection_->last_error());
  }
  return check_ready();
}

// What the server has sent was handled by the wait for the device event (or by the start,
// before the first period): one more look at the connection here would only cost a poll.
platform::AudioResult<std::uint32_t> PulseRenderStream::free_frames() {
  if (auto status = check_ready(); !status) {
    return unexpected(std::move(status).error());
  }
  const std::size_t writable =
      requested_bytes_ ? *requested_bytes_ : pa_stream_writable_size(stream_);
  if (writable == static_cast<std::size_t>(-1)) {
    return unexpected(connection_->last_error());
  }
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(writable / platform::kBytesPerFrame, UINT32_MAX));
}

platform::AudioStatus PulseRenderStream::write(std::span<const std::byte> bytes) {
  if (pa_stream_write(stream_, bytes.data(), bytes.size(), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
    return unexpected(connection_->last_error());
  }
  if (requested_bytes_) {
    *requested_bytes_ -= std::min(*requested_bytes_, bytes.size());
  }
  return {};
}

void PulseRenderStream::wait_for_event(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!write_requested_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      break;
    }
    connection_->iterate(std::chrono::duration_cast<std::chrono::microseconds>(deadline - now));
  }
  write_requested_ = false;
}

void PulseRenderStream::stop() {
  if (pa_operation* operation = pa_stream_cork(stream_, 1, nullptr, nullptr)) {
    pa_operation_unref(operation);
  }
}

// libpulse calls this with all that is requested so far, not only what this request added.
void PulseRenderStream::on_write_request(pa_stream*, std::size_t bytes, void* self) {
  auto& stream = *static_cast<PulseRenderStream*>(self);
  stream.write_requested_ = true;
  stream.requested_bytes_ = bytes;
}

platform::AudioStatus PulseRenderStream::check_ready() const {
  if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
    return {};
  }
  return unexpected(connection_->last_error());
}

}  // namespace wendrel::pulse
