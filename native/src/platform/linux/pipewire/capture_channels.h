#pragma once

// The capture's channels: up to 7.1, so that an application playing surround sound links every
// channel of it, each into the capture's port of the same position, and it is heard folded into
// the engine's stereo the way a stereo device plays it: the centre and the surrounds at -3 dB into
// their sides, the low-frequency channel left out (a stereo device has no speaker for it).
// Stereo and mono streams link into the front pair alone and come out unchanged.

#include <cstddef>
#include <span>

namespace wendrel::pipewire {

// In this order: FL, FR, FC, LFE, RL, RR, SL, SR (kCapturePositions).
inline constexpr std::size_t kCaptureChannels = 8;

// `surround` holds frames of the capture's channels, `stereo` room for as many frames of two.
void fold_to_stereo(std::span<const float> surround, std::span<float> stereo);

}  // namespace wendrel::pipewire
