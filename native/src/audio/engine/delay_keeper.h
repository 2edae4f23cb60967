#pragma once

// What one output owes, period by period, to play its audio at its delay.
//
// Audio should reach an output's device a fixed time after the capture handed it over: one
// device buffer, plus the length of the stream's first packet (the front of a packet was
// captured that long before the packet came), plus a cushion of half a device period, plus the
// output's delay.
// That is the same for every output at the same delay, so outputs at equal delays play together
// and the others apart by exactly the differences of their delays.
//
// When the device asks, the age of the audio at the queue's front is the time since the newest
// queued frame was captured, plus everything queued, buffered in the device and owed as silence
// ahead of what comes next. What it differs from that aim by is what the output owes:
// - The first audio after the stream start, and the first after the queue ran dry, is placed:
//   silence before it for what it is early, a skip of what it is late, from the owed silence
//   first. So the delay counts from the first audio, and a source that fell silent and comes
//   back owes nothing.
// - While audio flows, an output that fell behind (its thread or its device was late, or it
//   played zeros while the audio was on its way) skips what it is behind by, once several
//   timed requests in a row show it: one badly timed request changes nothing. One that is
//   ahead the same way (the capture's timeline settled later than when it was placed) is given
//   the silence it is ahead by.
// - A raised delay owes silence and a lowered one a skip; the two are never set against each
//   other. Every skip takes at most one period's need per period and never more than is queued.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace wendrel {

class DelayKeeper {
 public:
  // Frames an output must be off its aim before it is brought back, and how many timed
  // requests in a row must show it.
  static constexpr std::int64_t kCatchUpThresholdFrames = 24;
  static constexpr int kCatchUpRequests = 4;
  // Added to every output's aim, so that no device asks for the next audio right when it comes:
  // each has half its device's period, and at least this, for its thread to wake late or the
  // capture to come late before its queue runs short.
  static constexpr std::size_t kLeastCushionFrames = 96;
  // The most silence given at once to an output found ahead of its aim.
  static constexpr std::size_t kMostSilenceAtOnce = 480;
  // Requests whose moment is not known that the first audio waits out for one that is.
  static constexpr int kUntimedRequestsAwaited = 2;

  // `device_buffer_frames`: the device's whole buffer, the free space of the stream's first
  // period; `device_period_frames`: the period at which the device asks.
  DelayKeeper(std::uint32_t delay_frames, std::size_t device_buffer_frames,
              std::size_t device_period_frames);

  // The delay as set now, in frames.
  void follow_delay(std::uint32_t delay_frames);

  // What the device and the queue tell when the device asks for `free_frames`.
  struct Request {
    std::size_t free_frames = 0;
    std::size_t queued_frames = 0;
    // Frames from the capture of the newest queued frame to the device's request (negative
    // when that is after it), and the frames of the push that opened the queue; none when no
    // push told its moment.
    std::optional<std::int64_t> frames_since_newest_capture;
    std::size_t opening_push_frames = 0;
    // The moment of the request is known (the device asks on its rhythm), so ages can be told.
    bool timed = false;
  };

  // One period: `silence` zeros, then `needed` frames from the queue, after skipping `skip`
  // queued frames. While the output awaits audio the period is zeros that count as short.
  struct Period {
    std::size_t silence = 0;
    std::size_t needed = 0;
    std::size_t skip = 0;
    bool awaiting_audio = false;
  };

  Period plan(const Request& request);

  // What the period got: frames skipped and frames taken from the queue. Returns how many of the
  // skipped frames were skipped to catch up.
  std::size_t played(const Period& period, std::size_t skipped, std::size_t popped);

 private:
  std::int64_t behind_by(const Request& request) const;
  void place(std::int64_t behind);
  void watch(const Request& request);

  std::uint32_t delay_frames_;
  std::size_t device_buffer_frames_;
  std::size_t cushion_frames_;
  std::size_t pending_silence_;
  std::size_t pending_discard_ = 0;
  std::size_t catch_up_ = 0;
  bool first_period_ = true;
  bool awaiting_audio_ = true;
  std::optional<std::size_t> opening_push_frames_;
  int untimed_requests_ = 0;
  int off_requests_ = 0;
  std::int64_t least_off_ = 0;
};

}  // namespace wendrel
