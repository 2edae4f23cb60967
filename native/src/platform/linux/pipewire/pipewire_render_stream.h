#pragma once

// A playback stream on one sink. The output thread and the stream's realtime process callback
// meet in a ring of samples: the thread writes into it what its free frames allow, the
// callback takes from it what the graph asks each cycle (zeros for what is missing) and sets
// the device event. The buffer is the buffer duration the engine asks for, at least one
// quantum: free frames are that size less what the ring holds.
//
// Steps: initialize connects the stream, inactive, on its sink, which the session manager links
// and never moves elsewhere; start makes it active and waits for its first cycle; stop makes it
// inactive. The attempt fails with the layer's text once the
// stream fails, its sink goes away or the connection does.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/pipewire/pipewire_connection.h"
#include "platform/linux/pipewire/sample_ring.h"
#include "platform/linux/pipewire/wake_event.h"
#include "platform/render_stream.h"

struct pw_stream;
struct spa_hook;

namespace wendrel::pipewire {

class PipewireRenderStream final : public platform::RenderStream {
 public:
  PipewireRenderStream(std::shared_ptr<Connection> connection, std::uint32_t sink_id,
                       std::uint64_t sink_serial);
  ~PipewireRenderStream() override;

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
  static void on_process(void* self);
  static void on_state_changed(void* self, int old_state, int state, const char* error);
  void sink_may_be_gone();
  // The failure of the stream, its sink or the connection, read under the lock; none while all
  // is well.
  std::optional<platform::AudioError> failure_locked();
  bool sink_present() const;
  platform::AudioStatus check();

  std::shared_ptr<Connection> connection_;
  std::uint32_t sink_id_;
  std::uint64_t sink_serial_;
  std::uint64_t graph_listener_ = 0;
  pw_stream* stream_ = nullptr;
  std::unique_ptr<spa_hook> listener_;
  std::unique_ptr<struct StreamEvents> events_;
  std::optional<SampleRing<float>> ring_;
  std::uint32_t buffer_frames_ = 0;
  WakeEvent device_event_;
  // Set on the loop when the stream, its sink or the connection failed: the output thread looks
  // at it each period without the lock and takes the lock only to read the failure.
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> cycles_{0};  // process callbacks so far
  std::string stream_error_;
  int stream_error_number_ = 0;
};

}  // namespace wendrel::pipewire
