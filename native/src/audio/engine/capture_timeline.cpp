#include "audio/engine/capture_timeline.h"

#include <algorithm>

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
  if (began_at_ && now - time_of(frames_ + frames) > *began_at_ + kNewTimelineAfter) {
    frames_ = 0;
    slot_ = 0;
  }
  const bool settling = frames_ < kSettlingFrames;
  frames_ += frames;
  const std::chrono::nanoseconds delivered = time_of(frames_);
  const std::chrono::nanoseconds began_by_this_packet = now - delivered;
  if (!began_at_ || settling) {
    began_at_ = began_by_this_packet;
    latest_arrival_.fill(std::chrono::nanoseconds::zero());
  } else {
    began_at_ = std::min(*began_at_ + time_of(frames) / kRiseDivisor, began_by_this_packet);
  }
  const std::chrono::nanoseconds captured = *began_at_ + delivered;

  const std::uint64_t slot = frames_ / kFramesPerSlot;
  for (; slot_ < slot; ++slot_) {
    latest_arrival_[(slot_ + 1) % kSlots] = std::chrono::nanoseconds::zero();
  }
  auto& latest = latest_arrival_[slot % kSlots];
  latest = std::max(latest, std::min<std::chrono::nanoseconds>(now - captured, kMostWaited));
  return captured + *std::max_element(latest_arrival_.begin(), latest_arrival_.end());
}

}  // namespace wendrel
