#pragma once

// The streams' format as PipeWire spells it, and the quantum the layer asks of the graph.

#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/linux/pipewire/capture_channels.h"
#include "platform/render_stream.h"

namespace wendrel::pipewire {

// The graph runs at the smallest quantum any of its nodes asks for, so this is the quantum of
// every program on the same sinks while the program plays or captures there (PipeWire's default
// is 1024). At 256 frames (5.3 ms) the sound duplicated at delay 0 comes about 13.4 ms after the
// application's own. At 128 frames with two quanta buffered for each output it came about 10 ms
// after, but the stalls of a busy machine's graph made outputs run dry and click more often.
// Each halving doubles the wake-ups of every node in the graph.
inline constexpr std::uint32_t kQuantumFrames = 256;
// What a render stream buffers at least: one quantum, which the output thread refills each cycle.
inline constexpr std::uint32_t kRenderBufferFrames = kQuantumFrames;

inline constexpr std::array<spa_audio_channel, 2> kStereoPositions = {SPA_AUDIO_CHANNEL_FL,
                                                                      SPA_AUDIO_CHANNEL_FR};
inline constexpr std::array<spa_audio_channel, kCaptureChannels> kCapturePositions = {
    SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC, SPA_AUDIO_CHANNEL_LFE,
    SPA_AUDIO_CHANNEL_RL, SPA_AUDIO_CHANNEL_RR, SPA_AUDIO_CHANNEL_SL, SPA_AUDIO_CHANNEL_SR};

inline std::string node_latency() {
  return std::to_string(kQuantumFrames) + '/' + std::to_string(platform::kStreamRate);
}

// The format parameter of a stream: 48 kHz 32-bit float in the channels at `positions`, by
// default the engine's stereo. The pod lives in `storage`.
inline const spa_pod* stream_format(
    std::array<std::uint8_t, 1024>& storage,
    std::span<const spa_audio_channel> positions = kStereoPositions) {
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, storage.data(), static_cast<std::uint32_t>(storage.size()));
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_F32;
  info.rate = platform::kStreamRate;
  info.channels = static_cast<std::uint32_t>(positions.size());
  std::copy(positions.begin(), positions.end(), info.position);
  return spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
}

}  // namespace wendrel::pipewire
