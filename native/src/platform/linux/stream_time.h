#pragma once

// Frames of the engine's rate and the time they take, in whole seconds and the rest, so that
// neither overflows however long a stretch lasts.

#include <chrono>
#include <cstdint>

#include "platform/render_stream.h"

namespace wendrel::pulse {

inline constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

// The frames played in `elapsed`, rounded down; none for a negative time.
inline std::uint64_t frames_over(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) {
    return 0;
  }
  const auto nanoseconds = static_cast<std::uint64_t>(elapsed.count());
  return nanoseconds / kNanosecondsPerSecond * platform::kStreamRate +
         nanoseconds % kNanosecondsPerSecond * platform::kStreamRate / kNanosecondsPerSecond;
}

// The time `frames` take, rounded up.
inline std::chrono::nanoseconds time_of(std::uint64_t frames) {
  const std::uint64_t rest = frames % platform::kStreamRate;
  return std::chrono::seconds(frames / platform::kStreamRate) +
         std::chrono::nanoseconds((rest * kNanosecondsPerSecond + platform::kStreamRate - 1) /
                                  platform::kStreamRate);
}

}  // namespace wendrel::pulse
