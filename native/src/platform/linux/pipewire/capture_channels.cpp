#include "platform/linux/pipewire/capture_channels.h"

#include <cmath>

namespace wendrel::pipewire {
namespace {

enum Channel : std::size_t { FL, FR, FC, LFE, RL, RR, SL, SR };
constexpr float kSideGain = static_cast<float>(M_SQRT1_2);

}  // namespace

void fold_to_stereo(std::span<const float> surround, std::span<float> stereo) {
  const std::size_t frames = surround.size() / kCaptureChannels;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const float* in = surround.data() + frame * kCaptureChannels;
    const float centre = kSideGain * in[FC];
    stereo[2 * frame] = in[FL] + centre + kSideGain * (in[RL] + in[SL]);
    stereo[2 * frame + 1] = in[FR] + centre + kSideGain * (in[RR] + in[SR]);
  }
}

}  // namespace wendrel::pipewire
