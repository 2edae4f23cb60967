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

std::chrono::nanoseconds CaptureTimeline::due_at(std::chrono::nanoseconds now,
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

  std::array<std::chrono::nanoseconds, kPacketsWatched> waited{};
  const auto recent = std::span(began_by_).first(watched_);
  const std::chrono::nanoseconds began_at = *std::min_element(recent.begin(), recent.end());
  std::transform(recent.begin(), recent.end(), waited.begin(), [began_at](auto began_by) {
    return std::min<std::chrono::nanoseconds>(began_by - began_at, kMostWaited);
  });
  const auto nine_in_ten = waited.begin() + (watched_ * 9) / 10;
  std::nth_element(waited.begin(), nine_in_ten, waited.begin() + static_cast<long>(watched_));
  return began_at + delivered + *nine_in_ten;
}

}  // namespace wendrel
