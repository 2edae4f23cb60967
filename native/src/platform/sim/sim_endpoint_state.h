#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/endpoints.h"
#include "platform/sim/sim_audio.h"

namespace wendrel::sim {

struct EndpointState {
  std::mutex mutex;
  std::string id;
  std::optional<std::string> friendly_name;
  bool active = true;
  bool stalled = false;
  std::chrono::milliseconds period_offset{0};
  std::chrono::milliseconds start_duration{0};
  std::string gone_text = "Simulated audio error: device removed (1)";
  StepFaults<RenderStep> faults;
  std::vector<float> recording;
  std::vector<SimEndpoint::StreamStart> stream_starts;
  std::vector<SimEndpoint::PlayedStretch> played;
  std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> oversleep;
  std::vector<platform::AudioSession> sessions;
  std::size_t writes = 0;
  int open_streams = 0;
  int stopped_streams = 0;
};

// One render stream's model of its device, from the endpoint's activation on.
class SimRenderStream final : public platform::RenderStream {
 public:
  SimRenderStream(std::shared_ptr<EndpointState> endpoint, std::shared_ptr<SimClock> clock);
  ~SimRenderStream() override;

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
  platform::AudioStatus check(RenderStep step);
  std::uint64_t ticks_at(SimClock::time_point when) const;
  void account_ticks();

  std::shared_ptr<EndpointState> endpoint_;
  std::shared_ptr<SimClock> clock_;
  SimClock::time_point start_time_{};
  // The first period's moment: the start + SIM_RENDER_PHASE + the endpoint's offset.
  SimClock::time_point first_tick_{};
  std::uint64_t ticks_accounted_ = 0;
  std::uint64_t ticks_seen_ = 0;
  std::size_t first_recorded_frame_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t consumed_ = 0;
};

}  // namespace wendrel::sim
