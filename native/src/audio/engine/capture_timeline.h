#pragma once

// When the audio that the capture delivers is due. A packet comes some time after its last frame
// was captured, and that time varies: a sound server hands data over at its own graph's moments,
// a busy machine wakes the capture thread late. The frames delivered since the timeline began,
// counted from the time at which the first of them was captured, tell each packet's capture;
// that beginning is the earliest that any packet allows, let rise slowly so that a capture
// clock slower than the system's is followed. A packet that comes far later than the timeline
// allows follows a stretch in which the source sent nothing (or the capture stalled): the
// timeline begins again from it. The first packets of a capture often come at once, ahead of
// the pace that the rest keep: until a tenth of a second has come, each packet sets the
// timeline.
//
// A packet is due as late after its capture as the packets of the last half second came at
// most, up to a bound: that is how long the outputs must be ready to wait for the next one.
// A stall beyond the bound is not waited for: the outputs run dry and catch up.
//
// The outputs count the age of their queues' audio from these moments, so that packets handed
// over at varying moments do not make an output look ahead of or behind its delay.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace wendrel {

class CaptureTimeline {
 public:
  // How much later than the timeline allows a packet may come and still be on it.
  static constexpr std::chrono::milliseconds kNewTimelineAfter{20};
  // How fast the timeline's beginning may rise: a share of the time delivered.
  static constexpr std::int64_t kRiseDivisor = 500;
  // The most that packets may be waited for after their capture.
  static constexpr std::chrono::milliseconds kMostWaited{10};
  // The audio after which the timeline no longer follows each packet.
  static constexpr std::uint64_t kSettlingFrames = 4'800;

  // The moment by which the last of `frames` that came at `now` was due.
  std::chrono::nanoseconds due_at(std::chrono::nanoseconds now, std::uint32_t frames);

 private:
  // The latest arrival after capture in each of the last few tenths of a second of audio.
  static constexpr std::size_t kSlots = 5;
  static constexpr std::uint64_t kFramesPerSlot = 4'800;

  std::optional<std::chrono::nanoseconds> began_at_;
  std::uint64_t frames_ = 0;
  std::array<std::chrono::nanoseconds, kSlots> latest_arrival_{};
  std::uint64_t slot_ = 0;
};

}  // namespace wendrel
