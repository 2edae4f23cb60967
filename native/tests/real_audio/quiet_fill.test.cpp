#include "platform/linux/quiet_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace wendrel::pulse {
namespace {

using namespace std::chrono_literals;
using Clock = QuietFill::Clock;

constexpr std::int64_t kFramesPerMs = 48;

struct Delivery {
  std::chrono::microseconds at;
  std::size_t frames;
};

// Chunks of `frames` frames, each handed over when its last frame was played, from `from`
// until `until`.
std::vector<Delivery> steady(std::size_t frames, std::chrono::microseconds from,
                             std::chrono::microseconds until) {
  const std::chrono::microseconds period(static_cast<std::int64_t>(frames) * 1000 / kFramesPerMs);
  std::vector<Delivery> deliveries;
  for (auto at = from + period; at <= until; at += period) {
    deliveries.push_back({at, frames});
  }
  return deliveries;
}

std::vector<Delivery> operator+(std::vector<Delivery> first, const std::vector<Delivery>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// When no input was there or the input was corked; it played the rest of the time.
struct Stopped {
  std::chrono::microseconds from{0};
  std::chrono::microseconds until{0};
};

// Plays `deliveries` of one stream into a fill that is asked for silence every 0.1 ms, as the
// capture asks when it holds no audio. Returns, for each delivery, how far the frames handed
// out by then (audio kept and silence) are from the frames that a stream that never stopped
// would have handed out.
std::vector<std::int64_t> errors_at_each_delivery(const std::vector<Delivery>& deliveries,
                                                  const Stopped& stopped) {
  QuietFill fill;
  const Clock::time_point t0 = Clock::now();
  std::int64_t handed_out = 0;
  std::vector<std::int64_t> errors;
  std::size_t next = 0;
  for (auto now = t0; next < deliveries.size(); now += 100us) {
    for (; next < deliveries.size() && t0 + deliveries[next].at <= now; ++next) {
      const Delivery& delivery = deliveries[next];
      const auto arrival = fill.arrived(1, delivery.frames, t0 + delivery.at);
      handed_out += static_cast<std::int64_t>(arrival.silence_before + delivery.frames) -
                    static_cast<std::int64_t>(arrival.dropped);
      errors.push_back(handed_out - delivery.at.count() * kFramesPerMs / 1000);
    }
    const bool playing = now < t0 + stopped.from || now >= t0 + stopped.until;
    if (const std::uint32_t silence = fill.due(now, playing)) {
      EXPECT_GE(silence, QuietFill::kMinPacketFrames);
      EXPECT_LE(silence, QuietFill::kMaxPacketFrames);
      fill.filled(silence, playing);
      handed_out += silence;
    }
  }
  return errors;
}

TEST(QuietFill, KeepsTheStreamOnTheClockThroughPausesAndLateDeliveries) {
  const std::size_t pulse_chunk = 480;   // PulseAudio: a 10 ms fragment
  const std::size_t graph_cycle = 2048;  // PipeWire: one graph cycle of paplay
  const struct {
    const char* what;
    std::vector<Delivery> deliveries;
    Stopped stopped;
    // A late stream keeps its place to within what it may deliver early.
    std::int64_t tolerance_frames = 0;
  } cases[] = {
      {"one input ends, another begins 1.5 s later, 10 ms chunks",
       steady(pulse_chunk, 0ms, 1000ms) + steady(pulse_chunk, 2500ms, 3000ms),
       {1000ms, 2500ms}},
      {"one input ends, another begins 1.5 s later, graph cycles of 2048 frames",
       steady(graph_cycle, 0ms, 1024ms) + steady(graph_cycle, 2500ms, 3500ms),
       {1024ms, 2500ms}},
      {"an input corked for 25 ms",
       steady(pulse_chunk, 0ms, 500ms) + steady(pulse_chunk, 525ms, 700ms),
       {500ms, 525ms}},
      {"a playing input that delivers nothing for 1.5 s",
       steady(pulse_chunk, 0ms, 1000ms) + steady(pulse_chunk, 2500ms, 3000ms),
       {}},
      {"one input ends, another is there 100 ms before its first audio",
       steady(pulse_chunk, 0ms, 1000ms) + steady(pulse_chunk, 2500ms, 3000ms),
       {1000ms, 2400ms}},
      {"a playing input 30 ms late hands over what it missed at once",
       steady(pulse_chunk, 0ms, 490ms) + std::vector<Delivery>{{530ms, 4 * pulse_chunk}} +
           steady(pulse_chunk, 530ms, 800ms),
       {}},
      {"a playing input 80 ms late hands over what it missed at once",
       steady(pulse_chunk, 0ms, 490ms) + std::vector<Delivery>{{580ms, 9 * pulse_chunk}} +
           steady(pulse_chunk, 580ms, 800ms),
       {},
       QuietFill::kEarlyFrames},
      {"a playing input 80 ms late hands over what it missed in two pieces",
       steady(pulse_chunk, 0ms, 490ms) +
           std::vector<Delivery>{{580ms, pulse_chunk}, {580200us, 8 * pulse_chunk}} +
           steady(pulse_chunk, 580ms, 800ms),
       {},
       QuietFill::kEarlyFrames},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::int64_t> errors = errors_at_each_delivery(c.deliveries, c.stopped);
    ASSERT_EQ(errors.size(), c.deliveries.size());
    std::size_t worst = 0;
    for (std::size_t i = 1; i < errors.size(); ++i) {
      if (std::abs(errors[i]) > std::abs(errors[worst])) {
        worst = i;
      }
    }
    // Within the rounding of the chunks' times to microseconds, and of a piece of a late
    // delivery to the moment it came.
    EXPECT_LE(std::abs(errors[worst]), 12 + c.tolerance_frames)
        << "frames off at delivery " << worst << " of " << c.deliveries[worst].frames
        << " frames at " << c.deliveries[worst].at.count() << " µs";
  }
}

TEST(QuietFill, OwesSilenceOnlyAfterTheFirstAudioAndOnceAPlayingInputIsOverdue) {
  QuietFill fill;
  const Clock::time_point t0 = Clock::now();
  EXPECT_EQ(fill.due(t0 + 10s, false), 0u);
  EXPECT_FALSE(fill.next_due(false));

  fill.arrived(1, 480, t0);
  // Stopped: owed one chunk after the chunk's time.
  EXPECT_EQ(fill.due(t0 + 14ms, false), 0u);
  EXPECT_EQ(*fill.next_due(false), t0 + 15ms);
  EXPECT_EQ(fill.due(t0 + 15ms, false), QuietFill::kMinPacketFrames);
  // Playing: once the audio is overdue, then with what was missed until then.
  EXPECT_EQ(fill.due(t0 + 10ms + QuietFill::kOverdue, true), 0u);
  EXPECT_GT(*fill.next_due(true), t0 + 10ms + QuietFill::kOverdue);
  EXPECT_EQ(fill.due(t0 + 11ms + QuietFill::kOverdue, true), 48u * 51);
  // A stretch missed at once is made up a packet at a time.
  EXPECT_EQ(fill.due(t0 + 1s, false), QuietFill::kMaxPacketFrames);
}

}  // namespace
}  // namespace wendrel::pulse
