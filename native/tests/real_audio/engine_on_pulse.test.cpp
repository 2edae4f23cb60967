// The engine on the real audio layer: real players, captured by process id, played on null
// sinks whose monitors are recorded and measured.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <tuple>

#include "audio/engine/engine_handle.h"
#include "platform/audio_system.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "support/private_server.h"
#include "support/recording.h"
#include "support/sandbox.h"
#include "support/shell_command.h"
#include "support/signals.h"
#include "support/sinks.h"

namespace wendrel::real_audio {
namespace {

using namespace std::chrono_literals;

constexpr long kFramesPerMs = 48;
const std::string kRetrying = " Tentando reconectar…";

class EngineOnPulseTest : public ::testing::Test {
 protected:
  void SetUp() override { expect_server(); }

  EngineHandle start(std::uint32_t pid, std::vector<OutputSelection> outputs) {
    const EnginePlatform platform{platform::make_system_audio(), platform::make_system_clock(),
                                  platform::make_system_thread_launcher()};
    auto started = EngineHandle::start(platform, pid, "app de teste", std::move(outputs));
    if (!started) {
      ADD_FAILURE() << "the start failed: " << started.error();
      throw std::runtime_error(started.error());
    }
    return std::move(*started);
  }

  static OutputStatus output_status(EngineHandle& engine, std::size_t index) {
    return engine.shared()->snapshot().outputs.at(index);
  }

  // Amplitudes over the last second of a recording.
  struct HeardTones {
    double own = 0.0;      // of the captured tone: the median of its 100 ms windows
    double loudest = 0.0;  // of the captured tone: its loudest 100 ms window
    double foreign = 0.0;  // of the other tone, over the whole second
  };

  // The engine on `pid`, played onto `output`, recorded once its sound flows.
  HeardTones capture_tones(std::uint32_t pid, const NullSink& output, double own_frequency,
                           double foreign_frequency);
};

// The median over the 100 ms windows of `samples` of `measure`: one short dropout of a loaded
// machine does not move it.
template <class Measure>
double median_of_windows(std::span<const float> samples, Measure measure) {
  constexpr std::size_t kWindow = 4800;
  std::vector<double> values;
  for (std::size_t from = 0; from + kWindow <= samples.size(); from += kWindow) {
    values.push_back(measure(samples.subspan(from, kWindow)));
  }
  if (values.empty()) {
    return 0.0;
  }
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The largest over the 100 ms windows of `samples` of `measure`.
template <class Measure>
double loudest_window(std::span<const float> samples, Measure measure) {
  constexpr std::size_t kWindow = 4800;
  double most = 0.0;
  for (std::size_t from = 0; from + kWindow <= samples.size(); from += kWindow) {
    most = std::max(most, measure(samples.subspan(from, kWindow)));
  }
  return most;
}

// The amplitude of `frequency` in 100 ms windows: how many windows hold it at least at half of
// `amplitude`.
int windows_holding(const std::vector<float>& samples, double frequency, double amplitude) {
  constexpr std::size_t kWindow = 4800;
  int windows = 0;
  for (std::size_t from = 0; from + kWindow <= samples.size(); from += kWindow) {
    std::span window(samples.data() + from, kWindow);
    if (tone_amplitude(window, frequency) >= amplitude / 2) {
      ++windows;
    }
  }
  return windows;
}

EngineOnPulseTest::HeardTones EngineOnPulseTest::capture_tones(std::uint32_t pid,
                                                               const NullSink& output,
                                                               double own_frequency,
                                                               double foreign_frequency) {
  auto engine = start(pid, {{output.name(), 1.0f, 0}});
  if (!eventually([&] { return output_status(engine, 0).level > 0.3f; })) {
    ADD_FAILURE() << "nothing captured from pid " << pid;
    engine.stop();
    return {};
  }
  Recording recording(output.monitor());
  std::this_thread::sleep_for(1300ms);
  const Recorded recorded = recording.finish();
  engine.stop();

  const auto left = recorded.channel(0);
  if (left.size() <= 60'000u) {
    ADD_FAILURE() << "a recording of " << left.size() << " frames";
    return {};
  }
  const std::span window(left.data() + left.size() - 48'000, 48'000);
  const auto own = [&](std::span<const float> w) { return tone_amplitude(w, own_frequency); };
  return HeardTones{
      .own = median_of_windows(window, own),
      .loudest = loudest_window(window, own),
      .foreign = tone_amplitude(window, foreign_frequency),
  };
}

TEST_F(EngineOnPulseTest, VolumeAndDelayOfEachOutputAreHeardOnItsSink) {
  NullSink source_sink("level_source");
  // Both outputs on one recorder, so that their offset is measured on one time base.
  SinkBundle outputs("level_out", 2);
  BackgroundCommand player("paplay -d " + source_sink.name() + " " + noise_file(20.0, 0.3));
  auto engine = start(player.pid(), {{outputs.sink(0), 1.0f, 0}, {outputs.sink(1), 0.5f, 0}});
  // The delay is silence put ahead of the queued audio, so it is set once the audio flows.
  ASSERT_TRUE(eventually([&] { return engine.shared()->snapshot().level > 0.1f; }));
  std::this_thread::sleep_for(1000ms);

  const std::size_t window = 12'000;
  const auto underruns = [&] {
    return output_status(engine, 0).underruns + output_status(engine, 1).underruns;
  };
  // An underrun moves an output's latency; on a busy machine a measurement during which one
  // happened is made again.
  for (int attempt = 1;; ++attempt) {
    engine.shared()->set_delay(outputs.sink(1), 0);
    std::this_thread::sleep_for(300ms);
    Recording recording(outputs.monitor(), outputs.channels(), outputs.channel_map());
    const auto underruns_before = underruns();
    std::this_thread::sleep_for(400ms);
    engine.shared()->set_delay(outputs.sink(1), 120);
    std::this_thread::sleep_for(700ms);
    const Recorded recorded = recording.finish();
    const bool undisturbed = underruns() == underruns_before;
    if (!undisturbed && attempt < 4) {
      continue;
    }

    const auto full = recorded.channel(0);
    const auto half = recorded.channel(2);
    // The delay was set 0.7 s before the end: one window before it, one after the delayed
    // output has caught up.
    ASSERT_GT(full.size(), 900u * kFramesPerMs);
    const std::size_t before = full.size() - 950 * kFramesPerMs;
    const std::size_t after = full.size() - 300 * kFramesPerMs - window;
    const long lag_before =
        best_lag(full, half, before, window, -50 * kFramesPerMs, 300 * kFramesPerMs);
    const long lag_after =
        best_lag(full, half, after, window, -50 * kFramesPerMs, 300 * kFramesPerMs);
    // Two outputs at the same delay differ by what their start-up underruns added; the delay
    // shifts one of them by exactly its length. PipeWire may also change its graph's quantum
    // meanwhile, which moves a stream's latency by the difference (512 frames on a busy machine
    // here) without an underrun.
    RecordProperty("offset_at_equal_delays_ms", std::to_string(lag_before / 48.0));
    RecordProperty("offset_at_0_and_120_ms", std::to_string(lag_after / 48.0));
    const double tolerance_ms = on_pipewire() ? 2.0 + 512.0 / kFramesPerMs : 2.0;
    EXPECT_NEAR(static_cast<double>(lag_after - lag_before) / kFramesPerMs, 120.0, tolerance_ms)
        << (undisturbed ? "" : "underruns during every attempt");

    const auto window_rms = [](std::span<const float> w) { return rms(w); };
    const double full_rms = median_of_windows(std::span(full).subspan(after, window), window_rms);
    const double half_rms =
        median_of_windows(std::span(half).subspan(after + lag_after, window), window_rms);
    EXPECT_NEAR(decibels(full_rms / half_rms), 6.02, 0.2);
    EXPECT_NEAR(full_rms, 0.3 / std::sqrt(3.0), 0.02) << "noise of amplitude 0.3 at volume 1.0";
    break;
  }
  engine.stop();
}

TEST_F(EngineOnPulseTest, TheTreeOfTheProcessIsCapturedAndNoOtherApplication) {
  NullSink source_sink("tree_source");
  NullSink output("tree_out");
  // The application's sound comes from its child; a stranger plays on the same sink.
  BackgroundCommand application("sh -c " + shell_quoted("paplay -d " + source_sink.name() + " " +
                                                        tone_file(440, 10, 0.4) + " & wait"));
  BackgroundCommand stranger("paplay -d " + source_sink.name() + " " + tone_file(1500, 10, 0.4));
  const HeardTones heard = capture_tones(application.pid(), output, 440, 1500);
  application.stop_tree();
  EXPECT_NEAR(heard.own, 0.4, 0.04) << "the child's tone";
  EXPECT_LE(decibels(heard.foreign / heard.own), -60.0) << "the stranger's tone";
}

// Two sandboxes whose players are both pid 2 inside: each is captured by the host pid under
// which it is listed, and nothing of the other is heard. Other programs tell apart the sandboxes
// of PulseAudio clients; native PipeWire players are told apart by the pids the server takes
// from the kernel, also when both run the same program.
TEST_F(EngineOnPulseTest, ASandboxedPlayerIsCapturedAndNotAnotherSandboxWithTheSameInnerPid) {
  using Player = std::string (*)(const std::string& sink, const std::string& file);
  const Player paplay = [](const std::string& sink, const std::string& file) {
    return "paplay -d " + sink + " " + file;
  };
  const Player sox = [](const std::string& sink, const std::string& file) {
    return "sox -D " + file + " -t pulseaudio " + sink;
  };
  const Player pw_play = [](const std::string& sink, const std::string& file) {
    return "pw-play --target " + sink + " " + file;
  };
  struct Pair {
    const char* what;
    Player first;
    Player second;
  };
  std::vector<Pair> pairs = {{"paplay and sox", paplay, sox}};
  if (on_pipewire()) {
    pairs.push_back({"two pw-play", pw_play, pw_play});
  }
  for (const Pair& pair : pairs) {
    NullSink source_sink("sandbox_source");
    NullSink output("sandbox_out");
    SandboxedCommand first(pair.first(source_sink.name(), tone_file(440, 20, 0.4)));
    SandboxedCommand second(pair.second(source_sink.name(), tone_file(1500, 20, 0.4)));
    ASSERT_EQ(first.inner_pid(), 2u) << pair.what;
    ASSERT_EQ(second.inner_pid(), 2u) << pair.what;
    for (const auto& [sandbox, own, foreign] :
         {std::tuple{&first, 440, 1500}, std::tuple{&second, 1500, 440}}) {
      const HeardTones heard = capture_tones(sandbox->command_pid(), output, own, foreign);
      // A busy machine starves pw-play now and then: the loudest 100 ms show its level.
      EXPECT_NEAR(heard.loudest, 0.4, 0.04) << pair.what << ", " << own << " Hz";
      EXPECT_LE(decibels(heard.foreign / heard.loudest), -60.0)
          << pair.what << ": " << foreign << " Hz heard";
    }
  }
}

// PipeWire's own players name their process on their client, not on their stream.
TEST_F(EngineOnPulseTest, ANativePipeWirePlayerIsCapturedByItsProcessOntoEachOutput) {
  if (!on_pipewire()) {
    GTEST_SKIP() << "native PipeWire players need a PipeWire server";
  }
  NullSink source_sink("native_source");
  SinkBundle outputs("native_out", 2);
  BackgroundCommand player("pw-play --target " + source_sink.name() + " " +
                           tone_file(440, 20, 0.4));
  auto engine = start(player.pid(), {{outputs.sink(0), 1.0f, 0}, {outputs.sink(1), 0.5f, 0}});
  ASSERT_TRUE(eventually([&] { return engine.shared()->snapshot().level > 0.3f; }));
  Recording recording(outputs.monitor(), outputs.channels(), outputs.channel_map());
  std::this_thread::sleep_for(1000ms);
  const Recorded recorded = recording.finish();
  engine.stop();

  // pw-play feeds the server from a thread of its own, which a busy machine starves: its tone
  // then has gaps, and the loudest 100 ms show the level.
  for (const auto& [channel, amplitude] : {std::pair{0, 0.4}, std::pair{2, 0.2}}) {
    const auto samples = recorded.channel(channel);
    ASSERT_GT(samples.size(), 24'000u);
    EXPECT_NEAR(
        loudest_window(samples, [](std::span<const float> w) { return tone_amplitude(w, 440); }),
        amplitude, amplitude / 10)
        << "output " << channel / 2;
  }
}

TEST_F(EngineOnPulseTest, ANativeSurroundPlayerIsHeardFoldedToStereo) {
  if (!on_native_pipewire()) {
    GTEST_SKIP() << "the native layer links a player's channels itself";
  }
  struct Case {
    const char* channel;
    int index;  // in the file, from 1
    double left;
    double right;
  };
  const double side = 0.4 * M_SQRT1_2;
  const Case cases[] = {{"FR", 2, 0.0, 0.4}, {"FC", 3, side, side}, {"RL", 5, side, 0.0}};
  for (const Case& c : cases) {
    // On a 5.1 device the player's stream keeps its six channels.
    const std::string source_sink = unique_sink_name("surround_source");
    LoadedModule source_module(
        "module-null-sink",
        "sink_name=" + source_sink +
            " rate=48000 format=float32le channels=6 "
            "channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right");
    NullSink output("surround_out");
    BackgroundCommand player("pw-play --channels 6 --channel-map FL,FR,FC,LFE,RL,RR --target " +
                             source_sink + " " + surround_tone_file(440, 20, 0.4, c.index));
    auto engine = start(player.pid(), {{output.name(), 1.0f, 0}});
    ASSERT_TRUE(eventually([&] { return engine.shared()->snapshot().level > 0.2f; })) << c.channel;
    Recording recording(output.monitor());
    std::this_thread::sleep_for(1000ms);
    const Recorded recorded = recording.finish();
    engine.stop();
    for (const auto& [side_channel, amplitude] : {std::pair{0, c.left}, std::pair{1, c.right}}) {
      const auto samples = recorded.channel(side_channel);
      ASSERT_GT(samples.size(), 24'000u);
      // pw-play's own thread, starved now and then, leaves gaps: the loudest 100 ms tell.
      EXPECT_NEAR(
          loudest_window(samples, [](std::span<const float> w) { return tone_amplitude(w, 440); }),
          amplitude, 0.04)
          << c.channel << (side_channel == 0 ? " on the left" : " on the right");
    }
  }
}

TEST_F(EngineOnPulseTest, TwoStreamsAtOnceAreHeardInFullAndTheNextStreamIsFollowed) {
  NullSink first_sink("streams_first");
  NullSink second_sink("streams_second");
  NullSink output("streams_out");
  // Two children at once on two sinks, then a third after both ended, all started once the
  // engine captures the application: it plays when the file `go` appears.
  const std::filesystem::path go =
      std::filesystem::temp_directory_path() / ("wendrel-go-" + std::to_string(own_process_id()));
  std::filesystem::remove(go);
  const std::string script = "until [ -e " + shell_quoted(go.string()) +
                             " ]; do sleep 0.02; done; paplay -d " + first_sink.name() + " " +
                             tone_file(440, 1.5, 0.2) + " & paplay -d " + second_sink.name() + " " +
                             tone_file(660, 1.5, 0.2) + " & wait; paplay -d " + first_sink.name() +
                             " " + tone_file(880, 1.5, 0.2);
  Recording recording(output.monitor());
  BackgroundCommand application("sh -c " + shell_quoted(script));
  auto engine = start(application.pid(), {{output.name(), 1.0f, 0}});
  std::ofstream{go};
  ASSERT_TRUE(application.wait(10));
  std::filesystem::remove(go);
  std::this_thread::sleep_for(300ms);
  const Recorded recorded = recording.finish();
  engine.stop();

  const auto left = recorded.channel(0);
  // 1.5 s each: 15 windows of 100 ms, one or two of them cut by an edge; a stream that starts
  // while we capture is heard from the moment its monitor stream is attached, some tens of ms
  // in, on PipeWire once a session manager that a busy machine slows has linked it. A stream
  // played twice as long (streams summed out of step) would fill 30.
  const int fewest = on_pipewire() ? 8 : 12;
  for (double frequency : {440.0, 660.0, 880.0}) {
    const int windows = windows_holding(left, frequency, 0.2);
    EXPECT_GE(windows, fewest) << frequency << " Hz";
    EXPECT_LE(windows, 16) << frequency << " Hz";
  }
}

// How much of the start of a sound that begins while the duplication runs the output misses, in
// ms of the sound: where in the played file the output's first sound lies.
double start_lost_ms(const std::string& player) {
  NullSink source_sink("onset_source");
  NullSink output("onset_out");
  const std::string sound = noise_file(1.0, 0.3);
  Recording recording(output.monitor());
  BackgroundCommand application(
      "sh -c " +
      shell_quoted("sleep 1.2; " + player + " " + source_sink.name() + " " + sound + " & wait"));
  const EnginePlatform platform{platform::make_system_audio(), platform::make_system_clock(),
                                platform::make_system_thread_launcher()};
  auto engine =
      EngineHandle::start(platform, application.pid(), "app de teste", {{output.name(), 1.0f, 0}});
  EXPECT_TRUE(engine) << engine.error();
  EXPECT_TRUE(application.wait(10));
  std::this_thread::sleep_for(300ms);
  const auto heard = recording.finish().channel(0);
  if (engine) {
    engine->stop();
  }
  const auto onset = first_above(heard, 0.05f);
  if (!onset) {
    ADD_FAILURE() << player << ": the sound was not heard";
    return 1000.0;
  }
  // At volume 1.0 the output plays the file's samples unchanged: 20 ms of its noise match the
  // file at one place only.
  const Recorded played{2, samples_of(sound)};
  const auto file = played.channel(0);
  const long at = static_cast<long>(*onset);
  const long lag = best_lag(heard, file, *onset, 20 * kFramesPerMs, -at,
                            static_cast<long>(file.size()) - at - 20 * kFramesPerMs);
  return static_cast<double>(at + lag) / kFramesPerMs;
}

TEST_F(EngineOnPulseTest, ASoundThatStartsWhileDuplicatingIsHeardFromItsStart) {
  // PulseAudio starts a new input's monitor stream at once. Through PipeWire's PulseAudio server
  // the monitor stream is a node of pipewire-pulse that gets its ports only when the session
  // manager links it, and the session manager gets to it only after it linked the player to its
  // sink: a player that starts in between plays its first cycle (43 ms for paplay) to its sink
  // alone, more cycles while a busy machine slows the session manager. The native layer links
  // the player's ports itself as soon as they appear, before the player runs. A loaded machine
  // delays either server, so the best of a few attempts counts.
  struct Case {
    std::string player;
    bool needs_pipewire;
  };
  const Case cases[] = {{"paplay -d", false}, {"pw-play --target", true}};
  const double limit_ms = on_native_pipewire() ? 10.0 : on_pipewire() ? 150.0 : 30.0;
  for (const auto& [player, needs_pipewire] : cases) {
    if (needs_pipewire && !on_pipewire()) {
      continue;
    }
    double lost = start_lost_ms(player);
    for (int attempt = 2; attempt <= 3 && lost > limit_ms; ++attempt) {
      lost = std::min(lost, start_lost_ms(player));
    }
    RecordProperty("start_lost_ms_" + player.substr(0, player.find(' ')), std::to_string(lost));
    EXPECT_LE(lost, limit_ms) << player;
  }
}

TEST_F(EngineOnPulseTest, AnOutputPulledOutRetriesAndComesBackWhenItsSinkReturns) {
  NullSink source_sink("pulled_source");
  NullSink pulled("pulled_out");
  BackgroundCommand player("paplay -d " + source_sink.name() + " " + tone_file(440, 30, 0.4));
  auto engine = start(player.pid(), {{pulled.name(), 1.0f, 0}});
  ASSERT_TRUE(eventually([&] { return output_status(engine, 0).level > 0.3f; }));

  pulled.unload();
  std::set<std::string> texts;
  const auto not_found = "Dispositivo de saída não encontrado. Ele foi desconectado?" + kRetrying;
  ASSERT_TRUE(eventually(
      [&] {
        const auto status = output_status(engine, 0);
        if (status.error) {
          texts.insert(*status.error);
          EXPECT_EQ(status.level, 0.0f);
        }
        return texts.contains(not_found);
      },
      10s))
      << testing::PrintToString(texts);
  for (const auto& text : texts) {
    EXPECT_TRUE(text.ends_with(kRetrying)) << text;
  }
  const std::string killed = on_native_pipewire()
                                 ? "PipeWire returned an error: No such device (19)"
                                 : "PulseAudio returned an error: Entity killed (12)";
  EXPECT_TRUE(texts.contains(killed + kRetrying) ||
              texts.contains("Falha ao escrever na saída: " + killed + kRetrying))
      << "the first failure names the server's error; texts: " << testing::PrintToString(texts);
  EXPECT_EQ(output_status(engine, 0).reconnects, 0u);

  pulled.reload();
  ASSERT_TRUE(eventually([&] { return !output_status(engine, 0).error; }, 15s));
  EXPECT_EQ(output_status(engine, 0).reconnects, 1u);
  Recording recording(pulled.monitor());
  std::this_thread::sleep_for(600ms);
  const auto left = recording.finish().channel(0);
  engine.stop();
  ASSERT_GT(left.size(), 24'000u);
  EXPECT_NEAR(median_of_windows(std::span(left).last(24'000),
                                [](std::span<const float> w) { return tone_amplitude(w, 440); }),
              0.4, 0.04);
}

TEST_F(EngineOnPulseTest, AServerThatDiesEndsTheRunWithTheLayersTextAndTheStopIsPrompt) {
  PrivateServer server;
  const bool native = on_native_pipewire();
  BackgroundCommand player("paplay -d alto_falantes " + tone_file(440, 30, 0.4));
  auto engine = start(player.pid(), {{"fones_bluetooth", 1.0f, 0}, {"hdmi_tv", 0.5f, 40}});
  ASSERT_TRUE(eventually([&] { return engine.shared()->snapshot().level > 0.3f; }));

  server.kill();
  ASSERT_TRUE(eventually([&] { return !engine.shared()->snapshot().running; }));
  EXPECT_EQ(engine.shared()->snapshot().error,
            std::string(native ? "PipeWire returned an error: connection error (32)"
                               : "PulseAudio returned an error: Connection terminated (11)"));

  const auto before = std::chrono::steady_clock::now();
  engine.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s) << "every thread ended promptly";
}

}  // namespace
}  // namespace wendrel::real_audio
