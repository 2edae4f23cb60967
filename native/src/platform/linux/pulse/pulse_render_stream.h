#pragma once

// A playback stream on one sink. Its steps map onto the stream's life: initialize connects it
// (corked) with a target latency of three buffer durations, set_event listens for the server's
// write requests, start uncorks it, and the device event is the next write request.

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/pulse/pulse_connection.h"
#include "platform/render_stream.h"

struct pa_stream;

namespace wendrel::pulse {

class PulseRenderStream final : public platform::RenderStream {
 public:
  PulseRenderStream(std::shared_ptr<Connection> connection, std::string sink_name);
  ~PulseRenderStream() override;

  platform::AudioResult<platform::ReferenceTime> minimum_device_period() override;
  platform::AudioStatus initialize(platform::ReferenceTime buffer_duration) override;
  platform::AudioStatus set_event() override;
  platform::AudioStatus create_render_client() override;
  platform::AudioStatus start() override;

  platform::AudioResult<std::uint32_t> free_frames() override;
  platform::AudioStatus write(std::span<const std::byte> bytes) override;
  void wait_for_event(std::chrono::milliseconds timeout) override;
  void stop() override;

 private:
  static void on_write_request(pa_stream* stream, std::size_t bytes, void* self);
  platform::AudioStatus check_ready() const;

  std::shared_ptr<Connection> connection_;
  std::string sink_name_;
  pa_stream* stream_ = nullptr;
  bool write_requested_ = false;
  // What the server asked for and was not written yet, as its last write request told it:
  // kept here instead of asking libpulse each period, which costs a system call. Until the
  // first write request comes, libpulse is asked.
  std::optional<std::size_t> requested_bytes_;
};

}  // namespace wendrel::pulse
