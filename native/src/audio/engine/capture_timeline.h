#pragma once

// When the audio that the capture delivers was captured. A packet comes some time after its
// last frame was captured, and that time varies: a sound server hands data over at its own
// graph's moments, a busy machine wakes the capture thread late. The frames delivered since the
// timeline began, counted from the moment at which the first of them would have been captured,
// tell each packet's capture; that beginning is the earliest that the recent packets allow, so
// that a capture clock that drifts from the system's is followed and an early packet at the
// start is forgotten within a second. A packet that comes far later than the recent ones
// follows a stretch in which the source sent nothing (or the capture stalled): the timeline
// begins again from it.
//
// The outputs count the age of their queues' audio from these moments, so that packets handed
// over at varying moments make no output look ahead of or behind its delay; the cushion of each
// output's aim covers the packets' lateness.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace wendrel {

class CaptureTimeline {
 public:
  // How much later than the recent packets one may come and still be on the timeline.
  static constexpr std::chrono::milliseconds kNewTimelineAfter{20};
  // How many recent packets tell the timeline.
  static constexpr std::size_t kPacketsWatched = 64;

  // The moment at which the last of `frames` that came at `now` was captured.
  std::chrono::nanoseconds captured_at(std::chrono::nanoseconds now, std::uint32_t frames);

 private:
  // For each recent packet, when the timeline began by its account.
  std::array<std::chrono::nanoseconds, kPacketsWatched> began_by_{};
  std::size_t watched_ = 0;
  std::size_t next_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace wendrel
