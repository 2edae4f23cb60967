#pragma once

// When the audio that the capture delivers was captured. A packet comes some time after its
// last frame was captured, and that time varies: a sound server hands data over at its own
// graph's moments, a busy machine wakes the capture thread late. The frames delivered since the
// timeline began, counted from the moment at which the first of them would have been captured,
// tell each packet's capture; that beginning is the earliest that the recent packets allow, so
// that a capture clock that drifts from the system's is followed and an early packet at the
// start is forgotten within a second. A packet that comes far later than the recent ones
// follows a stretch in which the source sent nothing (or the capture stalled): the timeline
// begins again from it. Packets that all come later than the timeline, one after another for
// longer than any pattern of lateness lasts, tell that the source's clock moved on without them
// (its sound server skipped cycles): the timeline follows them from then on. Until then the audio
// would look older than it is, and every output would skip what its own device still needs.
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
  // How many packets in a row, each later than the timeline by more than kMovedBy, move it.
  // A sound server that hands over packets at the moments of its own cycles makes their lateness
  // rise and fall over up to eight packets.
  static constexpr std::size_t kPacketsThatMoveIt = 16;
  static constexpr std::chrono::milliseconds kMovedBy{1};

  // The moment at which the last of `frames` that came at `now` was captured.
  std::chrono::nanoseconds captured_at(std::chrono::nanoseconds now, std::uint32_t frames);

 private:
  // When the timeline began by the account of the newest `count` packets; at most the packets
  // watched.
  std::chrono::nanoseconds earliest_of_newest(std::size_t count) const;
  // Keeps only the newest `count` packets.
  void keep_newest(std::size_t count);

  // For each recent packet, when the timeline began by its account.
  std::array<std::chrono::nanoseconds, kPacketsWatched> began_by_{};
  std::size_t watched_ = 0;
  std::size_t next_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace wendrel
