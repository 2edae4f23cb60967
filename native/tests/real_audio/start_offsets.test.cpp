// Outputs whose delays are given when a run starts are heard apart by those delays, to within
// an output's buffer, however long the application takes to deliver its first audio, and after
// it stopped playing for a while, its next sound as well as a sync test's click: the outputs are
// recorded on one time base and their offsets measured by cross-correlation.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/engine_handle.h"
#include "platform/audio_system.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "support/private_server.h"
#include "support/recording.h"
#include "support/shell_command.h"
#include "support/signals.h"
#include "support/sinks.h"

namespace wendrel::real_audio {
namespace {

using namespace std::chrono_literals;

constexpr long kFramesPerMs = 48;
constexpr std::uint32_t kDelaysMs[] = {0, 120, 500};

// The offsets are measured over the first 5 ms of sound on the 0 ms output (the least that a
// capture packet holds), before a later underrun of an output can have moved them.
constexpr std::size_t kWindow = 5 * kFramesPerMs;
constexpr float kSoundThreshold = 0.05f;

// Where the sound that follows the first stretch of a second's silence after `from` begins.
std::optional<std::size_t> onset_after_a_pause(std::span<const float> samples, std::size_t from) {
  constexpr std::size_t kPause = 1000 * kFramesPerMs;
  std::size_t quiet = 0;
  for (std::size_t i = from; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) <= kSoundThreshold) {
      ++quiet;
    } else if (quiet >= kPause) {
      return i;
    } else {
      quiet = 0;
    }
  }
  return std::nullopt;
}

// What the application does during one run, and where the offsets are measured.
struct Scene {
  const char* what;
  std::string command;  // plays noise
  // Measured where the sound comes back after a second or more of silence, else at its start.
  bool after_a_pause;
  // How long the outputs are recorded once the first audio came.
  std::chrono::milliseconds listen;
  // A sync test asked for this long after the first audio, before the recording's `listen`.
  std::optional<std::chrono::milliseconds> sync_after;
};

// One run from its start with outputs at `delays_ms`: how far behind the first output each other
// one was heard, in ms, or none when too little was heard.
std::optional<std::vector<double>> measure_one_start(const Scene& scene,
                                                     std::span<const std::uint32_t> delays_ms) {
  const int count = static_cast<int>(delays_ms.size());
  SinkBundle outputs("start_out", count);
  BackgroundCommand player(scene.command);
  std::this_thread::sleep_for(500ms);
  Recording recording(outputs.monitor(), outputs.channels(), outputs.channel_map());
  const EnginePlatform platform{platform::make_system_audio(), platform::make_system_clock(),
                                platform::make_system_thread_launcher()};
  std::vector<OutputSelection> selections;
  for (int i = 0; i < count; ++i) {
    selections.push_back({outputs.sink(i), 1.0f, delays_ms[i]});
  }
  auto engine = EngineHandle::start(platform, player.pid(), "app de teste", std::move(selections));
  if (!engine) {
    ADD_FAILURE() << "the start failed: " << engine.error();
    return std::nullopt;
  }
  const bool delivered = eventually([&] { return engine->shared()->snapshot().level > 0.1f; }, 5s);
  if (scene.sync_after) {
    std::this_thread::sleep_for(*scene.sync_after);
    engine->shared()->request_sync();
  }
  std::this_thread::sleep_for(scene.listen);
  const Recorded recorded = recording.finish();
  engine->stop();
  if (!delivered) {
    ADD_FAILURE() << "the capture never delivered";
    return std::nullopt;
  }

  const std::vector<float> first = recorded.channel(0);
  auto onset = first_above(first, kSoundThreshold);
  if (onset && scene.after_a_pause) {
    onset = onset_after_a_pause(first, *onset);
  }
  if (!onset || *onset + kWindow + 600 * kFramesPerMs > first.size()) {
    ADD_FAILURE() << "too little was heard";
    return std::nullopt;
  }
  std::vector<double> offsets_ms;
  for (int i = 1; i < count; ++i) {
    const long lag = best_lag(first, recorded.channel(2 * i), *onset, kWindow, -50 * kFramesPerMs,
                              600 * kFramesPerMs);
    offsets_ms.push_back(static_cast<double>(lag) / kFramesPerMs);
  }
  return offsets_ms;
}

// Each output sees the first audio at its own device's request, so audio that lands between the
// requests of two outputs in one device period starts them up to a period apart, and on a busy
// machine an output that runs dry at its start comes back a little later: on two busy cores runs
// were off by up to two periods, within the output's buffer of three. Without the delays counted
// from the first audio, a run is off by the capture's start, 100 ms and more here.
constexpr double kDevicePeriodMs = 10.0;
constexpr double kToleranceMs = 3 * kDevicePeriodMs;
constexpr int kRunsPerCase = 3;

// When the application stops playing, the server reports the end of its stream up to a device
// period after its last audio, and the 0 ms output may run dry meanwhile; on PipeWire the graph's
// quantum may also change as players come and go, which moves a stream's latency by the
// difference (512 frames) without an underrun.
double pause_tolerance_ms() {
  return kToleranceMs + kDevicePeriodMs + (on_pipewire() ? 512.0 / kFramesPerMs : 0.0);
}

bool apart_by_the_delays(const std::vector<double>& offsets_ms, double tolerance_ms) {
  return std::abs(offsets_ms[0] - kDelaysMs[1]) <= tolerance_ms &&
         std::abs(offsets_ms[1] - kDelaysMs[2]) <= tolerance_ms;
}

TEST(StartOffsetsOnPulse, OutputsAreApartByTheDelaysGivenAtTheStart) {
  expect_server();
  NullSink source_sink("start_source");
  const std::string play = "paplay -d " + source_sink.name() + " " + noise_file(20.0, 0.3);
  const std::string play_briefly = "paplay -d " + source_sink.name() + " " + noise_file(2.0, 0.3);
  const Scene scenes[] = {
      {"the application already plays when the run starts", play, false, 900ms, std::nullopt},
      {"the application begins to play a second after the start",
       "sh -c " + shell_quoted("sleep 1.5; exec " + play), false, 900ms, std::nullopt},
      // Between two sounds nothing of the application plays: no stream, no packet.
      {"the application plays again after 1.5 s without playing",
       "sh -c " + shell_quoted(play_briefly + "; sleep 1.5; exec " + play), true, 3800ms,
       std::nullopt},
      {"a sync test 1.6 s after the application stopped playing", play_briefly, true, 1000ms,
       2600ms},
  };
  for (const Scene& c : scenes) {
    std::string measured;
    bool every_run_apart = true;
    for (int run = 1; run <= kRunsPerCase; ++run) {
      const auto offsets_ms = measure_one_start(c, kDelaysMs);
      if (!offsets_ms) {
        every_run_apart = false;
        break;
      }
      measured += " " + std::to_string((*offsets_ms)[0]) + "/" + std::to_string((*offsets_ms)[1]);
      every_run_apart =
          every_run_apart &&
          apart_by_the_delays(*offsets_ms, c.after_a_pause ? pause_tolerance_ms() : kToleranceMs);
    }
    RecordProperty(c.what, measured);
    EXPECT_TRUE(every_run_apart) << c.what
                                 << ": 120 ms and 500 ms output behind the 0 ms one, per run:"
                                 << measured;
  }
}

// Outputs at one delay play the first audio together whatever moments of their device periods
// it reaches them at, run after run: each plays it one device buffer after its capture. The
// application begins to play once the outputs play, as it does when a run is started before the
// music: on PipeWire an output stream that the session manager links after the first audio has
// come plays it at once. Before, about every other start put them a device period apart. On two
// busy cores a start now and then finds an output's thread or the server late when the first
// audio comes, and the outputs play it a few milliseconds apart: up to three such starts in twenty
// are allowed, each within a period, which the old fault would pass about once in 800 runs.
TEST(StartOffsetsOnPulse, OutputsAtOneDelayStartInStepRunAfterRun) {
  expect_server();
  NullSink source_sink("start_source");
  const std::string play = "paplay -d " + source_sink.name() + " " + noise_file(20.0, 0.3);
  const Scene scene{"the application begins to play a second after the start",
                    "sh -c " + shell_quoted("sleep 1.5; exec " + play), false, 900ms, std::nullopt};
  constexpr std::uint32_t kSameDelaysMs[] = {0, 0};
  constexpr double kInStepMs = 2.0;
  constexpr int kStarts = 20;
  constexpr int kLateStartsAllowed = 3;
  std::string measured;
  int measured_starts = 0;
  int in_step = 0;
  int within_a_period = 0;
  for (int start = 1; start <= kStarts; ++start) {
    const auto offsets_ms = measure_one_start(scene, kSameDelaysMs);
    if (!offsets_ms) {
      break;
    }
    ++measured_starts;
    const double offset_ms = std::abs(offsets_ms->front());
    measured += " " + std::to_string(offsets_ms->front());
    in_step += offset_ms <= kInStepMs ? 1 : 0;
    within_a_period += offset_ms <= kDevicePeriodMs ? 1 : 0;
  }
  RecordProperty("offsets", measured);
  EXPECT_EQ(measured_starts, kStarts);
  EXPECT_GE(in_step, kStarts - kLateStartsAllowed)
      << "second output behind the first, per start:" << measured;
  EXPECT_EQ(within_a_period, measured_starts)
      << "second output behind the first, per start:" << measured;
}

}  // namespace
}  // namespace wendrel::real_audio
