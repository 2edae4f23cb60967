#pragma once

// When a device asked for the period that its output thread finds on waking. A busy machine may
// wake the thread well after that, but the free space tells how long the device played since it
// last asked (or since the start, whose period nobody asked for), and the thread is woken on
// time most of the time: the device asks on a rhythm, which the thread's wakes tell once their
// own lateness is taken out. That lateness is the least by which the recent wakes came after
// the rhythm, so that a device whose requests drift from the system's clock (a sound server's
// graph on a clock of its own) is followed, and a single late wake moves nothing.
//
// Only a device that asks on the rhythm at which it plays is known to play what is written a
// buffer after it asked; one that began to play late (a stream that the server linked late)
// plays at once what it is given, and its requests are not timed.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

#include "platform/clock.h"

namespace wendrel {

class RequestClock {
 public:
  explicit RequestClock(platform::Clock::time_point stream_start);

  struct Request {
    platform::Clock::time_point at;
    bool timed;
  };

  // The request that a thread woken at `now` finds, for `free_frames`. The first period is
  // written at the start, before the device asks for anything.
  Request next(platform::Clock::time_point now, std::size_t free_frames, bool first_period);

  // How much later than its free space says a device may ask and still count as asking on its
  // rhythm: the thread's own lateness on a busy machine.
  static constexpr std::chrono::milliseconds kOnRhythmSlack{10};
  // How many recent wakes tell the thread's lateness.
  static constexpr std::size_t kWakesWatched = 16;

 private:
  platform::Clock::time_point stream_start_;
  std::optional<platform::Clock::time_point> requested_at_;
  std::array<platform::Clock::duration, kWakesWatched> lateness_;
  std::size_t next_lateness_ = 0;
};

}  // namespace wendrel
