#include "platform/linux/stream_mixer.h"

#include <gtest/gtest.h>

#include <vector>

namespace wendrel::pulse {
namespace {

using namespace std::chrono_literals;
using Clock = StreamMixer::Clock;

// `frames` frames whose left and right samples are both `value`.
std::vector<float> chunk(std::size_t frames, float value) {
  return std::vector<float>(2 * frames, value);
}

class StreamMixerTest : public ::testing::Test {
 protected:
  StreamMixer mixer;
  const Clock::time_point t0 = Clock::now();
  std::vector<float> out;
};

TEST_F(StreamMixerTest, StreamsInStepAreSummedFrameByFrame) {
  mixer.add(1);
  mixer.add(2);
  mixer.append(1, chunk(480, 0.25f), t0);
  mixer.append(2, chunk(480, 0.5f), t0);
  ASSERT_EQ(mixer.ready_frames(t0), 480u);
  mixer.take(480, out);
  EXPECT_EQ(out, chunk(480, 0.75f));
  EXPECT_FALSE(mixer.has_pending());
}

TEST_F(StreamMixerTest, AStreamThatDeliversLaterIsWaitedForSoThatNothingIsPlayedTwiceAsLong) {
  mixer.add(1);
  mixer.add(2);
  mixer.append(1, chunk(480, 0.25f), t0);
  mixer.append(2, chunk(480, 0.5f), t0);
  mixer.take(mixer.ready_frames(t0), out);

  // Stream 1's next chunk comes 10 ms later, stream 2's 3 ms after that.
  mixer.append(1, chunk(480, 0.25f), t0 + 10ms);
  EXPECT_EQ(mixer.ready_frames(t0 + 11ms), 0u);
  mixer.append(2, chunk(480, 0.5f), t0 + 13ms);
  ASSERT_EQ(mixer.ready_frames(t0 + 13ms), 480u);
  mixer.take(480, out);
  EXPECT_EQ(out, chunk(480, 0.75f));
}

// A stream delivers a chunk at a time: PulseAudio every 10 ms, PipeWire once per graph cycle.
TEST_F(StreamMixerTest, AStreamThatWentQuietHoldsNothingBackOnceItCountsAsPaused) {
  for (const std::size_t chunk_frames : {480u, 2048u}) {
    SCOPED_TRACE(chunk_frames);
    StreamMixer chunked;
    chunked.add(1);
    chunked.add(2);
    chunked.append(2, chunk(chunk_frames, 0.5f), t0);
    chunked.take(chunked.ready_frames(t0), out);
    chunked.append(1, chunk(480, 0.25f), t0 + 10ms);
    const auto paused_after =
        std::chrono::microseconds(chunk_frames * 1000 / 48) + StreamMixer::kHoldBack;

    EXPECT_EQ(chunked.ready_frames(t0 + paused_after), 0u);
    ASSERT_EQ(chunked.ready_frames(t0 + paused_after + 1ms), 480u);
    chunked.take(480, out);
    EXPECT_EQ(out, chunk(480, 0.25f));
  }
}

TEST_F(StreamMixerTest, AStreamThatHasNotDeliveredYetHoldsNothingBack) {
  mixer.add(1);
  mixer.add(2);
  mixer.append(1, chunk(480, 0.25f), t0);
  EXPECT_EQ(mixer.ready_frames(t0), 480u);
}

TEST_F(StreamMixerTest, ARetiredStreamIsPlayedToItsEndAndThenGoes) {
  mixer.add(1);
  mixer.add(2);
  mixer.append(1, chunk(480, 0.25f), t0);
  mixer.append(2, chunk(240, 0.5f), t0);
  mixer.retire(2);
  EXPECT_FALSE(mixer.contains(2));

  ASSERT_EQ(mixer.ready_frames(t0), 240u);
  mixer.take(240, out);
  EXPECT_EQ(out, chunk(240, 0.75f));
  // The rest of stream 1 no longer waits for the retired one.
  ASSERT_EQ(mixer.ready_frames(t0 + 1ms), 240u);
  mixer.take(240, out);
  EXPECT_EQ(out, chunk(240, 0.25f));
}

TEST_F(StreamMixerTest, AStreamThatNobodyTakesFromKeepsOnlyItsNewestFrames) {
  mixer.add(1);
  mixer.append(1, chunk(StreamMixer::kMaxPendingFrames, 0.25f), t0);
  mixer.append(1, chunk(100, 0.5f), t0);
  ASSERT_EQ(mixer.ready_frames(t0), StreamMixer::kMaxPendingFrames);
  mixer.take(static_cast<std::uint32_t>(StreamMixer::kMaxPendingFrames), out);
  EXPECT_EQ(out.front(), 0.25f);
  EXPECT_EQ(out.back(), 0.5f);
  EXPECT_EQ(out[2 * (StreamMixer::kMaxPendingFrames - 101)], 0.25f);
  EXPECT_EQ(out[2 * (StreamMixer::kMaxPendingFrames - 100)], 0.5f);
}

}  // namespace
}  // namespace wendrel::pulse
