// Surround sound folded to stereo: each channel reaches the sides a stereo device would play it
// on, at the level it would have there.

#include "platform/linux/pipewire/capture_channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace wendrel::pipewire {
namespace {

TEST(CaptureChannels, EachChannelIsFoldedIntoItsSides) {
  const float side = static_cast<float>(M_SQRT1_2);
  struct Case {
    const char* channel;
    std::size_t index;  // among the capture's channels
    float left;
    float right;
  };
  const Case cases[] = {
      {"FL", 0, 1.0f, 0.0f}, {"FR", 1, 0.0f, 1.0f}, {"FC", 2, side, side}, {"LFE", 3, 0.0f, 0.0f},
      {"RL", 4, side, 0.0f}, {"RR", 5, 0.0f, side}, {"SL", 6, side, 0.0f}, {"SR", 7, 0.0f, side},
  };
  for (const Case& c : cases) {
    // Two frames: the channel at 0.5, then at -1.
    std::vector<float> surround(2 * kCaptureChannels, 0.0f);
    surround[c.index] = 0.5f;
    surround[kCaptureChannels + c.index] = -1.0f;
    std::vector<float> stereo(4, 9.0f);
    fold_to_stereo(surround, stereo);
    EXPECT_FLOAT_EQ(stereo[0], 0.5f * c.left) << c.channel;
    EXPECT_FLOAT_EQ(stereo[1], 0.5f * c.right) << c.channel;
    EXPECT_FLOAT_EQ(stereo[2], -c.left) << c.channel;
    EXPECT_FLOAT_EQ(stereo[3], -c.right) << c.channel;
  }
}

}  // namespace
}  // namespace wendrel::pipewire
