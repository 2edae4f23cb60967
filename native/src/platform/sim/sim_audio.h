#pragma once

// The simulated audio system: endpoints that appear, vanish and come back, fail at a chosen
// step, stall or refuse writes, and record every sample written to them; a capture source
// that plays a signal or chosen packets, or fails at a chosen step. All of it runs on a
// SimClock: a render device takes one period of 480 frames every 10 ms (5 ms after each
// capture packet), a capture source delivers 480 frames every 10 ms.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_system.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_faults.h"

namespace wendrel::sim {

enum class RenderStep {
  activate,
  device_period,
  initialize,
  set_event,
  render_client,
  start,
  free_frames,
  write
};
enum class CaptureStep {
  activate,
  initialize,
  set_event,
  capture_client,
  start,
  next_packet,
  get_packet,
  release
};
enum class SystemStep { create_enumerator, enumerate };

inline constexpr std::uint32_t SIM_PERIOD_FRAMES = 480;
inline constexpr std::chrono::milliseconds SIM_PERIOD{10};
inline constexpr std::chrono::milliseconds SIM_RENDER_PHASE{5};

struct EndpointState;

// A test's handle on one simulated endpoint.
class SimEndpoint {
 public:
  explicit SimEndpoint(std::shared_ptr<EndpointState> state) : state_(std::move(state)) {}

  void fail(RenderStep step, std::string text, int times = ALWAYS);
  void crash(RenderStep step, int times = 1);
  void clear_faults();
  // While stalled the device reports no free space (its events keep coming).
  void set_stalled(bool stalled);
  // Streams started from now on take their periods this much later than SIM_RENDER_PHASE after
  // their start, as devices whose clocks tick at other moments do.
  void set_period_offset(std::chrono::milliseconds offset);
  // Streams started from now on return from their start this much later, as a server's answer
  // takes its time; the device runs from then on.
  void set_start_duration(std::chrono::milliseconds duration);
  // An inactive endpoint is not listed and its open streams fail their next call with
  // `gone_text`.
  void set_active(bool active);
  void set_gone_text(std::string text);
  // The first device-event wait at or after virtual time `at` returns `by` later than the
  // device asked: the output thread was late once, and the device played what it had and then
  // nothing, as a sound server's stream runs dry.
  void oversleep(std::chrono::milliseconds at, std::chrono::milliseconds by);

  // Every sample written, all streams one after the other.
  std::vector<float> recording();
  struct StreamStart {
    std::chrono::milliseconds at;
    std::size_t frame;  // frames recorded before it
  };
  std::vector<StreamStart> stream_starts();
  // When each stream plays its first written frame: its start + SIM_RENDER_PHASE + the offset.
  std::chrono::milliseconds first_period_after_start();
  // When the device played the written frames: from `frame` of the recording on, one frame
  // after another from virtual time `at` (in frames of 48 kHz) until the next stretch.
  struct PlayedStretch {
    std::size_t frame;
    std::int64_t at;
  };
  std::vector<PlayedStretch> played();
  std::size_t writes();
  int open_streams();
  int stopped_streams();

 private:
  std::shared_ptr<EndpointState> state_;
};

// Scripted content and failures of the process-loopback capture.
class SimCaptureSource {
 public:
  struct Packet {
    std::uint32_t reported_frames = 0;   // what next_packet_frames says
    std::uint32_t delivered_frames = 0;  // what get_packet hands out
    std::vector<float> samples;          // 2 × delivered_frames
    bool silent = false;
  };

  void fail(CaptureStep step, std::string text, int times = ALWAYS);
  void crash(CaptureStep step, int times = 1);
  // next_packet_frames fails with `text` from virtual time `at` on.
  void fail_from(std::chrono::milliseconds at, std::string text);
  // Activation takes this long (virtual) before it answers.
  void set_activation_time(std::chrono::milliseconds duration);
  // A packet of 480 frames every 10 ms of `signal(frame, channel)` from the stream's start.
  void play(std::function<float(std::size_t frame, int channel)> signal);
  // From virtual time `at` on the played signal is delivered `duration` late: nothing comes
  // until then, and then everything that was due, as a capture the machine kept waiting does.
  void hold(std::chrono::milliseconds at, std::chrono::milliseconds duration);
  // The played signal sends nothing from `from` to `to`: the packets due then never come, as
  // a source that falls silent sends none.
  void pause(std::chrono::milliseconds from, std::chrono::milliseconds to);
  // Packets handed out one per turn, each as soon as it is asked for; no events otherwise.
  void queue_packet(Packet packet);

  std::vector<std::uint32_t> activations();
  int stops();
  int open_captures();

 private:
  friend class SimCapture;
  friend class SimAudio;
  std::mutex mutex_;
  StepFaults<CaptureStep> faults_;
  std::optional<std::pair<std::chrono::milliseconds, std::string>> late_failure_;
  std::chrono::milliseconds activation_time_{0};
  std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> hold_;
  std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> pause_;
  std::function<float(std::size_t, int)> signal_;
  std::deque<Packet> packets_;
  std::vector<std::uint32_t> activations_;
  int stops_ = 0;
  int open_ = 0;
};

class SimAudio final : public platform::AudioSystem {
 public:
  explicit SimAudio(std::shared_ptr<SimClock> clock);
  ~SimAudio() override;

  // Appends an active endpoint to the system's order.
  SimEndpoint add_endpoint(std::string id, std::optional<std::string> friendly_name);
  SimEndpoint endpoint(const std::string& id);
  void set_default(std::optional<std::string> id);
  void set_sessions(const std::string& endpoint_id, std::vector<platform::AudioSession> sessions);
  void fail(SystemStep step, std::string text, int times = ALWAYS);
  void crash(SystemStep step, int times = 1);
  SimCaptureSource& capture() { return capture_; }

  // Virtual times at which an endpoint was looked up by this id.
  std::vector<std::chrono::milliseconds> lookups(const std::string& id);
  int prepared_threads();

  void prepare_thread() override;
  platform::AudioResult<std::unique_ptr<platform::EndpointEnumerator>> create_enumerator() override;
  platform::AudioResult<std::unique_ptr<platform::LoopbackCapture>> activate_process_loopback(
      std::uint32_t process_id) override;

 private:
  friend class SimEnumerator;
  std::shared_ptr<SimClock> clock_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<EndpointState>> endpoints_;
  std::optional<std::string> default_id_;
  StepFaults<SystemStep> faults_;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> lookups_;
  int prepared_ = 0;
  SimCaptureSource capture_;
};

}  // namespace wendrel::sim
