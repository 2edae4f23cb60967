// Outputs hold the delays the user set through the hiccups of a busy machine: an output whose
// thread or capture was late comes back to its delay, the outputs beside it are untouched, and
// the sync click afterwards sounds on every output at its delay.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "audio/dsp/test_pulse.h"
#include "sim_world.h"

namespace wendrel::testing {
namespace {

constexpr std::int64_t FRAMES_PER_MS = 48;

// When the device played each recorded frame, in frames of virtual time.
std::vector<std::int64_t> played_at(sim::SimEndpoint& endpoint) {
  const std::vector<sim::SimEndpoint::PlayedStretch> stretches = endpoint.played();
  std::vector<std::int64_t> at;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    const std::size_t end =
        i + 1 < stretches.size() ? stretches[i + 1].frame : stretches[i].frame + 480;
    for (std::size_t frame = stretches[i].frame; frame < end; ++frame) {
      at.resize(std::max(at.size(), frame + 1), -1);
      at[frame] = stretches[i].at + static_cast<std::int64_t>(frame - stretches[i].frame);
    }
  }
  return at;
}

// How long after it was captured each ramp frame played between `from` and `to` (virtual
// time), in frames, up to a constant that is the same for every output.
std::set<std::int64_t> latencies(sim::SimEndpoint& endpoint, milliseconds from, milliseconds to) {
  const std::vector<long> frames = ramp_frames(endpoint.recording());
  const std::vector<std::int64_t> at = played_at(endpoint);
  std::set<std::int64_t> found;
  for (std::size_t i = 0; i < frames.size() && i < at.size(); ++i) {
    if (frames[i] >= 0 && at[i] >= from.count() * FRAMES_PER_MS &&
        at[i] < to.count() * FRAMES_PER_MS) {
      found.insert(at[i] - frames[i]);
    }
  }
  return found;
}

// Two outputs at 0 ms, the second of which meets the hiccup where only one can, and one at
// 120 ms.
struct ThreeOutputs : SimWorld {
  std::vector<sim::SimEndpoint> endpoints{
      audio->add_endpoint("a", "A"), audio->add_endpoint("b", "B"), audio->add_endpoint("c", "C")};
  EngineHandle start_all() {
    auto started = start({{"a", 1.0f, 0}, {"b", 1.0f, 0}, {"c", 1.0f, 120}});
    EXPECT_TRUE(started) << started.error();
    return std::move(*started);
  }
};

constexpr milliseconds HICCUP_AT = 1000ms;

TEST(DelaysHeld, EveryOutputIsBackAtItsDelayAfterAHiccup) {
  const struct {
    const char* what;
    milliseconds thread_late;   // output b's thread, once
    milliseconds capture_held;  // every output's audio, once
    milliseconds source_paused;
    // From the hiccup's end until every output is back at its delay: a second, or as long as
    // skipping one period's need each period takes for what an output fell behind by.
    milliseconds back_within = 1000ms;
  } cases[] = {
      {"thread late by 50 ms", 50ms, 0ms, 0ms},
      {"thread late by 200 ms", 200ms, 0ms, 0ms},
      {"thread late by 1 s", 1000ms, 0ms, 0ms, 1200ms},
      {"queues dry for one period while the source played", 0ms, 10ms, 0ms},
      {"queues dry for fifty periods while the source played", 0ms, 500ms, 0ms},
      {"a source that pauses and resumes", 0ms, 0ms, 500ms},
  };
  for (const auto& c : cases) {
    ThreeOutputs world;
    world.audio->capture().play(ramp);
    if (c.thread_late > 0ms) {
      world.endpoints[1].oversleep(HICCUP_AT, c.thread_late);
    }
    if (c.capture_held > 0ms) {
      world.audio->capture().hold(HICCUP_AT, c.capture_held);
    }
    if (c.source_paused > 0ms) {
      world.audio->capture().pause(HICCUP_AT, HICCUP_AT + c.source_paused);
    }
    EngineHandle handle = world.start_all();
    const milliseconds back_from =
        HICCUP_AT + c.thread_late + c.capture_held + c.source_paused + c.back_within;
    const milliseconds end = back_from + 500ms;
    world.run_until(end + 10ms);
    const EngineStatus status = handle.shared()->snapshot();
    handle.stop();

    std::vector<std::set<std::int64_t>> before;
    std::vector<std::set<std::int64_t>> after;
    for (sim::SimEndpoint& endpoint : world.endpoints) {
      before.push_back(latencies(endpoint, 500ms, HICCUP_AT));
      after.push_back(latencies(endpoint, back_from, end));
    }
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_EQ(before[i].size(), 1u) << c.what << ", output " << i;
      EXPECT_EQ(after[i], before[i]) << c.what << ", output " << i;
    }
    EXPECT_EQ(*before[1].begin(), *before[0].begin()) << c.what;
    EXPECT_EQ(*before[2].begin() - *before[0].begin(), 120 * FRAMES_PER_MS) << c.what;
    if (c.thread_late > 0ms) {
      EXPECT_EQ(latencies(world.endpoints[0], 0ms, end), before[0])
          << c.what << ": the output beside it played every frame at its delay";
      EXPECT_EQ(status.outputs[0].dropped, 0u) << c.what;
      EXPECT_GT(status.outputs[1].dropped, 0u) << c.what << ": the skip shows";
    }
    if (c.source_paused > 0ms) {
      for (const OutputStatus& output : status.outputs) {
        EXPECT_EQ(output.dropped, 0u) << c.what << ": a paused source owes nothing";
      }
    }
  }
}

TEST(DelaysHeld, TheSyncClickAfterARecoverySoundsOnEveryOutputAtItsDelay) {
  ThreeOutputs world;
  world.audio->capture().play([](std::size_t, int) { return 0.0f; });
  world.endpoints[1].oversleep(HICCUP_AT, 200ms);
  EngineHandle handle = world.start_all();
  world.run_until(2500ms);
  handle.shared()->request_sync();
  world.run_until(3500ms);
  handle.stop();

  std::vector<std::int64_t> onsets;
  for (sim::SimEndpoint& endpoint : world.endpoints) {
    const std::vector<float> recording = endpoint.recording();
    const auto first =
        std::find_if(recording.begin(), recording.end(), [](float s) { return s != 0.0f; });
    ASSERT_NE(first, recording.end());
    const std::vector<std::int64_t> at = played_at(endpoint);
    const auto frame = static_cast<std::size_t>(first - recording.begin()) / 2;
    ASSERT_LT(frame, at.size());
    onsets.push_back(at[frame]);
  }
  EXPECT_EQ(onsets[1], onsets[0]);
  EXPECT_EQ(onsets[2] - onsets[0], 120 * FRAMES_PER_MS);
}

}  // namespace
}  // namespace wendrel::testing
