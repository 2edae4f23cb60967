#pragma once

#include <memory>
#include <vector>

#include "platform/loopback_capture.h"
#include "platform/sim/sim_audio.h"

namespace wendrel::sim {

class SimCapture final : public platform::LoopbackCapture {
 public:
  SimCapture(SimCaptureSource& source, std::shared_ptr<SimClock> clock);
  ~SimCapture() override;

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
  std::uint64_t signal_packets_due() const;
  // Whether the source holds its packets back now; whether the packet of that number falls in
  // the source's pause. Both with the source's lock held.
  bool held() const;
  bool paused(std::uint64_t packet) const;

  SimCaptureSource& source_;
  std::shared_ptr<SimClock> clock_;
  SimClock::time_point start_time_{};
  std::uint64_t signal_packets_taken_ = 0;
  std::vector<float> packet_;
};

}  // namespace wendrel::sim
