#pragma once

// Sums the captured streams of several sink inputs into one stream, keeping them in step.
// Streams deliver in chunks at their own moments, so the sum is released only as far as every
// stream that is delivering has arrived. A stream that has sent nothing for the length of its
// last chunk and kHoldBack more (paused, corked, about to end) or has not sent anything yet
// holds nothing back; a retired stream's remaining frames are still summed, then it goes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace wendrel::pulse {

class StreamMixer {
 public:
  using Clock = std::chrono::steady_clock;
  // Beyond a stream's chunk: PulseAudio delivers every 10 ms, PipeWire once per graph cycle.
  static constexpr std::chrono::milliseconds kHoldBack{10};
  // Per stream; beyond it the oldest frames go.
  static constexpr std::size_t kMaxPendingFrames = 96'000;

  // A key already present, and a key never added, are ignored by the calls that take one.
  void add(std::uint32_t key);
  void retire(std::uint32_t key);
  bool contains(std::uint32_t key) const;

  // Interleaved stereo samples; a trailing odd sample is ignored.
  void append(std::uint32_t key, std::span<const float> samples, Clock::time_point now);
  void append_silence(std::uint32_t key, std::size_t frames, Clock::time_point now);

  std::uint32_t ready_frames(Clock::time_point now) const;
  bool has_pending() const;
  // Writes the sum of the next `frames` frames of every stream into `out` (resized to
  // 2 × frames samples) and removes them.
  void take(std::uint32_t frames, std::vector<float>& out);

 private:
  struct Stream {
    std::uint32_t key = 0;
    std::vector<float> ring;  // 2 × kMaxPendingFrames samples
    std::size_t head = 0;     // in frames
    std::size_t frames = 0;
    std::optional<Clock::time_point> last_delivery;
    std::size_t last_chunk = 0;  // frames delivered at last_delivery
    bool retired = false;
  };

  Stream* find(std::uint32_t key);
  static void make_room(Stream& stream, std::size_t frames);
  static void delivered(Stream& stream, std::size_t frames, Clock::time_point now);
  static bool holding_back(const Stream& stream, Clock::time_point now);

  std::vector<Stream> streams_;
};

}  // namespace wendrel::pulse
