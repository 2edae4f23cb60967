#pragma once

// The engine's one stream format as PulseAudio spells it, and the layer's fixed period.

#include <pulse/sample.h>

#include <chrono>
#include <cstdint>

#include "platform/render_stream.h"

namespace wendrel::pulse {

// PulseAudio has no device period to read: the layer works in 10 ms periods.
inline constexpr std::chrono::milliseconds kDevicePeriod{10};

inline pa_sample_spec engine_sample_spec() {
  return pa_sample_spec{PA_SAMPLE_FLOAT32LE, platform::kStreamRate,
                        static_cast<std::uint8_t>(platform::kStreamChannels)};
}

inline std::uint32_t frames_in(platform::ReferenceTime duration) {
  return static_cast<std::uint32_t>(duration.count() * platform::kStreamRate / 10'000'000);
}

}  // namespace wendrel::pulse
