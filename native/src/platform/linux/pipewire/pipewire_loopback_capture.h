#pragma once

// The capture of one process tree: the tree's own playback streams are linked into one capture
// stream of the program through links it makes itself, as the streams and their ports appear,
// and the links go with them; PipeWire sums what several links bring into one port. The capture
// has the channels of 7.1 sound and folds them to stereo (capture_channels.h). The
// capture stream is linked to nothing else, so nothing takes the tree's place when its streams
// end. Its realtime process callback hands each cycle's audio, with its time, through rings to
// the capture thread, which gathers it into packets. As on PulseAudio, the capture delivers no
// packets until the tree's first sound. From then on the capture stream, which runs every cycle
// linked or not, hands over a cycle of silence for each cycle in which nothing of the tree is
// linked: silence on the graph's clock, as early as audio would have come; so are the cycles that
// the graph skipped, which the application's own device did not play either. Should the graph stop
// running the stream, a QuietFill keeps the packets coming as silence. It fails when its stream or
// the connection does.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/pipewire/pipewire_connection.h"
#include "platform/linux/pipewire/sample_ring.h"
#include "platform/linux/pipewire/wake_event.h"
#include "platform/linux/processes/process_identity.h"
#include "platform/linux/quiet_fill.h"
#include "platform/linux/stream_mixer.h"
#include "platform/loopback_capture.h"
#include "platform/process_snapshot.h"

struct pw_proxy;
struct pw_stream;
struct spa_hook;
struct spa_io_position;

namespace wendrel::pipewire {

class PipewireLoopbackCapture final : public platform::LoopbackCapture {
 public:
  PipewireLoopbackCapture(std::shared_ptr<Connection> connection,
                          std::shared_ptr<platform::ProcessSource> processes,
                          std::uint32_t root_process_id);
  ~PipewireLoopbackCapture() override;

  platform::AudioStatus initialize() override;
  platform::AudioStatus set_event() override;
  platform::AudioStatus create_capture_client() override;
  platform::AudioStatus start() override;

  platform::AudioResult<std::uint32_t> next_packet_frames() override;
  platform::AudioResult<platform::CapturePacket> get_packet() override;
  platform::AudioStatus release_packet(std::uint32_t frames) override;
  void wait_for_event(std::chrono::milliseconds timeout) override;
  void stop() override;

 private:
  using Clock = pulse::StreamMixer::Clock;
  struct Chunk {
    std::uint32_t frames = 0;
    Clock::time_point at{};
  };

  static void on_process(void* self);
  static void on_state_changed(void* self, int state, const char* error);
  // The frames of the graph's current cycle, for the realtime callback.
  std::uint32_t cycle_frames() const;
  // For the realtime callback, each cycle: the frames of the time the graph left out before this
  // cycle: the cycles it skipped (its driver woke too late for them), or the time until the first
  // cycle of a driver it moved the stream to.
  std::uint32_t skipped_frames();
  // On the loop: links what is new of the tree, lets go of what went.
  void follow_graph();
  bool in_tree(std::uint32_t stream_node);
  void link_port(std::uint32_t output_port, const std::string& channel);
  void take_chunks();
  bool packet_due(Clock::time_point now) const;
  std::uint32_t silence_due(Clock::time_point now) const;
  platform::AudioStatus check() const;
  std::optional<platform::AudioError> failure_locked() const;

  std::shared_ptr<Connection> connection_;
  std::shared_ptr<platform::ProcessSource> processes_;
  std::uint32_t root_process_id_;
  std::uint32_t own_process_id_;

  // Loop side.
  pw_stream* stream_ = nullptr;
  std::unique_ptr<spa_hook> listener_;
  std::unique_ptr<struct CaptureEvents> events_;
  std::uint32_t own_node_ = 0;
  std::optional<std::uint64_t> graph_listener_;
  processes::ProcessIdentity identity_;
  std::map<std::uint32_t, bool> tree_nodes_;  // stream node → in the tree; its owner never changes
  std::map<std::uint32_t, std::vector<pw_proxy*>> links_;  // by the tree's output port
  std::string stream_error_;
  bool stream_failed_ = false;

  // Between the loop, the realtime callback and the capture thread. A linked stream of the tree
  // brings a cycle of audio each cycle, zeros while it pauses: while one is linked, audio that
  // does not come is late, not missing.
  std::atomic<bool> linked_{false};
  std::atomic<bool> delivering_{false};
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> cycles_{0};
  // Realtime side only: the tree was heard; from then on a cycle with nothing of the tree linked
  // hands over silence.
  bool heard_ = false;
  std::optional<std::uint64_t> expected_position_;
  std::optional<std::uint64_t> expected_nsec_;
  std::uint32_t clock_id_ = 0;
  std::atomic<spa_io_position*> position_{nullptr};
  SampleRing<float> samples_;
  SampleRing<Chunk> chunks_;
  WakeEvent data_event_;

  // Capture thread side.
  pulse::StreamMixer mixer_;
  pulse::QuietFill fill_;
  std::vector<float> chunk_;         // as captured, in the capture's channels
  std::vector<float> stereo_chunk_;  // folded to the engine's stereo
  std::vector<float> packet_;
  std::uint32_t packet_frames_ = 0;
  bool packet_silent_ = false;
};

}  // namespace wendrel::pipewire
