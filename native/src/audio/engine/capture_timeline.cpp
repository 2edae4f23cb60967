#include "audio/engine/capture_timeline.h"

#include <algorithm>
#include <span>

#include "audio/engine/constants.h"

namespace wendrel {
namespace {

constexpr std::uint64_t kFramesPerSecond = 1000 * FRAMES_PER_MS;

// The time that `frames` take to play, without overflow however many there are.
std::chrono::nanoseconds time_of(std::uint64_t frames) {
  return std::chrono::seconds(frames / kFramesPerSecond) +
         std::chrono::nanoseconds((frames % kFramesPerSecond) * 1'000'000'000 / kFramesPerSecond);
}

}  // namespace

std::chrono::nanoseconds CaptureTimeline::captured_at(std::chrono::nanoseconds now,
                                                      std::uint32_t frames) {
  const auto watched = std::span(began_by_).first(watched_);
  if (!watched.empty() &&
      now - time_of(frames_ + frames) >
          *std::max_element(watched.begin(), watched.end()) + kNewTimelineAfter) {
    watched_ = 0;
    next_ = 0;
    frames_ = 0;
  }
  frames_ += frames;
  const std::chrono::nanoseconds delivered = time_of(frames_);
  began_by_[next_] = now - delivered;
  next_ = (next_ + 1) % kPacketsWatched;
  watched_ = std::min(watched_ + 1, kPacketsWatched);

  const auto recent = std::span(began_by_).first(watched_);
  return *std::min_element(recent.begin(), recent.end()) + delivered;
}

}  // namespace wendrel
