#include "audio/engine/request_clock.h"

#include <algorithm>

#include "audio/engine/constants.h"

namespace wendrel {
namespace {

platform::Clock::duration time_of(std::size_t frames) {
  return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::microseconds(
      static_cast<std::int64_t>(frames) * 1000 / static_cast<std::int64_t>(FRAMES_PER_MS)));
}

}  // namespace

RequestClock::RequestClock(platform::Clock::time_point stream_start) : stream_start_(stream_start) {
  lateness_.fill(platform::Clock::duration::max());
}

RequestClock::Request RequestClock::next(platform::Clock::time_point now, std::size_t free_frames,
                                         bool first_period) {
  const auto expected = requested_at_.value_or(stream_start_) + time_of(free_frames);
  const bool on_rhythm = now <= expected + kOnRhythmSlack;
  auto asked_at = now;
  if (on_rhythm && requested_at_) {
    lateness_[next_lateness_] = std::max(now - expected, platform::Clock::duration::zero());
    next_lateness_ = (next_lateness_ + 1) % kWakesWatched;
    asked_at = std::min(now, expected + *std::min_element(lateness_.begin(), lateness_.end()));
  }
  if (!first_period) {
    requested_at_ = asked_at;
  }
  return Request{asked_at, on_rhythm};
}

}  // namespace wendrel
