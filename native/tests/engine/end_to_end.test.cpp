// The whole engine on the simulated platform: a known signal captured from the source comes
// out of three outputs with each output's own volume and delay, the outputs apart by exactly
// the differences of their delays.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <unordered_map>

#include "audio/dsp/test_pulse.h"
#include "sim_world.h"

namespace wendrel::testing {
namespace {

// Periods are written at 0 ms, 5 ms, then every 10 ms; the one written at 505 ms, the first
// after a change made at 502 ms, begins at this frame of every recording.
constexpr std::size_t FIRST_FRAME_AFTER_502_MS = 51 * 480;
// The first two periods find the queues still empty; the first audio, captured at 10 ms and
// found at 15 ms, is played one device buffer and half a device period after its capture, at
// the start of the fourth period.
constexpr std::size_t FIRST_SOUND = 3 * 480;

struct Expectation {
  float volume_before;
  float volume_after;
  std::size_t silence_inserted;  // frames, from FIRST_FRAME_AFTER_502_MS on
};

std::size_t mismatches(const std::vector<float>& recording, const Expectation& e) {
  std::size_t wrong = 0;
  for (std::size_t frame = 0; 2 * frame + 1 < recording.size(); ++frame) {
    float left = 0.0f;
    float right = 0.0f;
    bool after = frame >= FIRST_FRAME_AFTER_502_MS;
    bool silent =
        frame < FIRST_SOUND || (after && frame < FIRST_FRAME_AFTER_502_MS + e.silence_inserted);
    if (!silent) {
      std::size_t source = frame - FIRST_SOUND - (after ? e.silence_inserted : 0);
      float volume = after ? e.volume_after : e.volume_before;
      left = ramp(source, 0) * volume;
      right = ramp(source, 1) * volume;
    }
    wrong += recording[2 * frame] != left || recording[2 * frame + 1] != right;
  }
  return wrong;
}

TEST(EndToEnd, EveryOutputPlaysTheSignalWithItsVolumeAndLiveChanges) {
  SimWorld world;
  std::vector<sim::SimEndpoint> endpoints{world.audio->add_endpoint("a", "A"),
                                          world.audio->add_endpoint("b", "B"),
                                          world.audio->add_endpoint("c", "C")};
  world.audio->capture().play(ramp);
  auto started = world.start({{"a", 1.0f, 0}, {"b", 0.5f, 0}, {"c", 0.8f, 0}});
  ASSERT_TRUE(started) << started.error();
  world.run_until(502ms);
  started->shared()->set_volume("c", 0.25f);
  started->shared()->set_delay("b", 100);
  world.run_until(1002ms);
  EngineStatus status = started->shared()->snapshot();
  started->stop();

  const Expectation expected[] = {{1.0f, 1.0f, 0}, {0.5f, 0.5f, 4'800}, {0.8f, 0.25f, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    std::vector<float> recording = endpoints[i].recording();
    EXPECT_GT(recording.size(), 2 * 48'000 * 9 / 10) << "output " << i;
    EXPECT_EQ(mismatches(recording, expected[i]), 0u) << "output " << i;
    EXPECT_EQ(status.outputs[i].error, std::nullopt);
    EXPECT_EQ(status.outputs[i].dropped, 0u);
  }
  EXPECT_EQ(status.outputs[2].volume, 0.25f);
  EXPECT_EQ(status.outputs[1].delay_ms, 100u);
  std::vector<float> last = endpoints[2].recording();
  float peak = 0.0f;
  for (auto it = last.end() - 960; it != last.end(); ++it) {
    peak = std::max(peak, std::fabs(*it));
  }
  EXPECT_EQ(status.outputs[2].level, peak) << "the peak of the last period written";
}

TEST(EndToEnd, TheSyncClickReachesEveryOutputShiftedByItsDelay) {
  SimWorld world;
  std::vector<sim::SimEndpoint> endpoints{world.audio->add_endpoint("a", "A"),
                                          world.audio->add_endpoint("b", "B"),
                                          world.audio->add_endpoint("c", "C")};
  world.audio->capture().play([](std::size_t, int) { return 0.0f; });
  auto started = world.start({{"a", 1.0f, 0}, {"b", 1.0f, 0}, {"c", 0.5f, 0}});
  ASSERT_TRUE(started) << started.error();
  world.run_until(202ms);
  started->shared()->set_delay("b", 100);
  started->shared()->set_delay("c", 250);
  world.run_until(1002ms);
  started->shared()->request_sync();
  world.run_until(2002ms);
  started->stop();

  TestPulse click;
  const float volumes[] = {1.0f, 1.0f, 0.5f};
  std::vector<std::size_t> onsets;
  for (std::size_t i = 0; i < 3; ++i) {
    std::vector<float> recording = endpoints[i].recording();
    auto first =
        std::find_if(recording.begin(), recording.end(), [](float s) { return s != 0.0f; });
    ASSERT_NE(first, recording.end()) << "output " << i;
    std::size_t onset = static_cast<std::size_t>(first - recording.begin()) / 2 - 1;
    onsets.push_back(onset);
    ASSERT_LE(2 * (onset + PULSE_FRAMES), recording.size());
    for (std::size_t s = 0; s < 2 * PULSE_FRAMES; ++s) {
      ASSERT_EQ(recording[2 * onset + s], click.samples()[s] * volumes[i]) << "output " << i;
    }
    EXPECT_TRUE(std::all_of(recording.begin() + 2 * (onset + PULSE_FRAMES), recording.end(),
                            [](float s) { return s == 0.0f; }));
  }
  EXPECT_EQ(onsets[1] - onsets[0], 100u * 48);
  EXPECT_EQ(onsets[2] - onsets[0], 250u * 48);
}

// When each ramp frame was heard on a simulated device, in frames of virtual time: each stream
// plays what was written to it from its first period on, one frame after another. Frames never
// heard are left out.
std::unordered_map<long, long> heard_at(sim::SimEndpoint& endpoint) {
  const std::vector<long> frames = ramp_frames(endpoint.recording());
  const std::vector<sim::SimEndpoint::StreamStart> starts = endpoint.stream_starts();
  std::unordered_map<long, long> heard;
  heard.reserve(frames.size());
  std::size_t stream = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    while (stream + 1 < starts.size() && starts[stream + 1].frame <= i) {
      ++stream;
    }
    if (frames[i] >= 0) {
      const milliseconds played_from = starts[stream].at + endpoint.first_period_after_start();
      heard[frames[i]] = played_from.count() * 48 + static_cast<long>(i - starts[stream].frame);
    }
  }
  return heard;
}

// How much later than on `first` each ramp frame heard on both was heard on `second`, in ms.
std::set<double> offsets_ms(const std::unordered_map<long, long>& first,
                            const std::unordered_map<long, long>& second) {
  std::set<double> offsets;
  for (const auto& [frame, at] : second) {
    if (auto other = first.find(frame); other != first.end()) {
      offsets.insert(static_cast<double>(at - other->second) / 48);
    }
  }
  return offsets;
}

TEST(EndToEnd, OutputsAreApartByTheirDelaysHoweverLateTheCaptureStarts) {
  const struct {
    const char* what;
    milliseconds capture_late;
    std::optional<sim::RenderStep> fails_once;  // of the 120 ms output
    // How much later in their period than the 0 ms output's device the other two take audio.
    std::array<milliseconds, 2> period_offsets{};
    // How long each device's start takes to return.
    milliseconds start_duration{};
  } cases[] = {
      {"capture on time", 0ms, std::nullopt},
      {"capture 3 ms late", 3ms, std::nullopt},
      {"capture 47 ms late", 47ms, std::nullopt},
      {"capture later than the 120 ms delay", 260ms, std::nullopt},
      {"capture later than every delay", 700ms, std::nullopt},
      // Both restarts fall on the period grid of the other outputs, so nothing but the delays
      // can part them.
      {"its first write fails; it starts again at 600 ms", 3ms, sim::RenderStep::write},
      {"it opens only at its second attempt, at 1200 ms", 3ms, sim::RenderStep::activate},
      // The first audio reaches each output at its own device's next period.
      {"devices taking audio 4 and 9 ms later in the period", 0ms, std::nullopt, {4ms, 9ms}},
      {"devices taking audio 7 and 2 ms later, capture late", 47ms, std::nullopt, {7ms, 2ms}},
      {"devices taking audio 9 ms later, capture later than a delay",
       260ms,
       std::nullopt,
       {9ms, 9ms}},
      // The first audio is already queued when the first period, which no device asked for, is
      // written: each device begins to play that period at a moment of its own.
      {"starts that return after the first audio, devices taking audio 4 and 9 ms later",
       0ms,
       std::nullopt,
       {4ms, 9ms},
       13ms},
      {"starts that return after the first audio, capture late",
       47ms,
       std::nullopt,
       {7ms, 2ms},
       60ms},
  };
  for (const auto& c : cases) {
    SimWorld world;
    std::vector<sim::SimEndpoint> endpoints{world.audio->add_endpoint("a", "A"),
                                            world.audio->add_endpoint("b", "B"),
                                            world.audio->add_endpoint("c", "C")};
    endpoints[1].set_period_offset(c.period_offsets[0]);
    endpoints[2].set_period_offset(c.period_offsets[1]);
    for (sim::SimEndpoint& endpoint : endpoints) {
      endpoint.set_start_duration(c.start_duration);
    }
    world.audio->capture().set_activation_time(c.capture_late);
    world.audio->capture().play(ramp);
    if (c.fails_once) {
      endpoints[1].fail(*c.fails_once, layer_text("busy"), 1);
    }
    auto started = world.start({{"a", 1.0f, 0}, {"b", 1.0f, 120}, {"c", 1.0f, 500}});
    ASSERT_TRUE(started) << started.error();
    world.run_until(2002ms);
    EXPECT_EQ(started->shared()->snapshot().outputs[1].reconnects, c.fails_once ? 1u : 0u)
        << c.what;
    started->stop();

    const auto a = heard_at(endpoints[0]);
    EXPECT_EQ(offsets_ms(a, heard_at(endpoints[1])), std::set<double>{120.0}) << c.what;
    EXPECT_EQ(offsets_ms(a, heard_at(endpoints[2])), std::set<double>{500.0}) << c.what;
  }
}

}  // namespace
}  // namespace wendrel::testing
