#pragma once

// Silence for the stretches when none of the tree's streams delivers (a pause, the gap between
// two tracks, the time between one player's end and the next one's start). The outputs play
// whatever reaches them: with nothing coming, each would run dry at its own moment, the one
// with the shortest delay first, and the next sound would reach them all at once, their delays
// gone. Silence handed out at the clock's pace keeps them behind one another.
//
// The clock runs from the newest audio that arrived. A stream delivers in chunks, so the fill
// stays one chunk behind the clock: a stream that comes back after a pause hands over its
// first chunk where the fill left off, after the rest of the silence owed until then.
//
// While an input of the tree plays (it is there and not corked), its audio may only be late:
// the server and this thread are not real-time, and a stretch of silence in place of late
// audio is a gap heard on every output. Silence then stands in only once the audio is long
// overdue, and when the stream comes back with more than the clock allows since its return, as
// much of that surplus as the fill stood in for is dropped, so that the stream keeps its place
// in time. An input that ends or is corked stops the audio at once, and the fill follows it.
//
// Nothing is filled before the first audio: the outputs count their delays from it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace wendrel::pulse {

class QuietFill {
 public:
  using Clock = std::chrono::steady_clock;
  // Silence goes out in packets of at least 5 ms, as audio does, and of at most what one packet
  // of the capture holds.
  static constexpr std::uint32_t kMinPacketFrames = 240;
  static constexpr std::uint32_t kMaxPacketFrames = 4096;
  // How long after a stream's return its surplus still counts as lateness.
  static constexpr std::chrono::milliseconds kLatenessWindow{250};
  // How long after its chunk's time the audio of a playing input counts as overdue.
  static constexpr std::chrono::milliseconds kOverdue{50};
  // How far ahead of the clock a stream may deliver without counting as late: PipeWire hands
  // over two chunks close together at times.
  static constexpr std::size_t kEarlyFrames = 480;

  struct Arrival {
    std::size_t silence_before = 0;  // frames of silence to put before them
    std::size_t dropped = 0;         // of their oldest frames, how many to drop
  };
  // `frames` of stream `key` arrived at `now`.
  Arrival arrived(std::uint32_t key, std::size_t frames, Clock::time_point now);
  // The silence owed at `now`, in frames, once it makes a packet; 0 otherwise. Asked only while
  // no audio waits to be handed out; `playing` tells whether an input of the tree plays.
  std::uint32_t due(Clock::time_point now, bool playing) const;
  // When the next packet of silence is owed; none before the first audio.
  std::optional<Clock::time_point> next_due(bool playing) const;
  // `frames` of silence were handed out, while an input of the tree played or not.
  void filled(std::uint32_t frames, bool playing);

 private:
  std::optional<Clock::time_point> last_arrival_;
  std::size_t last_chunk_ = 0;  // frames that arrived at last_arrival_
  std::uint64_t filled_ = 0;    // silence handed out since last_arrival_
  std::uint64_t filled_while_playing_ = 0;

  struct Return {
    std::uint32_t key = 0;
    Clock::time_point at{};
    std::size_t chunk = 0;       // the chunk the stream was expected to come back with
    std::uint64_t stood_in = 0;  // silence that may have stood in for late audio
    std::uint64_t received = 0;
  };
  std::optional<Return> return_;

  // The silence owed at `now`, however little.
  std::uint64_t owed(Clock::time_point now) const;
  Clock::time_point overdue_from() const;
};

}  // namespace wendrel::pulse
