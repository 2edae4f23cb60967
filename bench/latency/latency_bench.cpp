// Added latency and CPU time of the engine, from the source sink's monitor to each output's
// monitor, against PulseAudio's own module-loopback on the same sinks in the same run.
//
// The source sink and the outputs are stereo sinks on the channels of one null sink, so one
// recording holds all of them on a common time base; the latency of each output is found by
// cross-correlation with the source in half-second windows.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/engine_handle.h"
#include "platform/audio_system.h"
#include "platform/clock.h"
#include "platform/linux/audio_layer_choice.h"
#include "platform/linux/pipewire/pipewire_audio_system.h"
#include "platform/threads.h"
#include "support/recording.h"
#include "support/shell_command.h"
#include "support/signals.h"
#include "support/sinks.h"
#include "wakeups.h"

using namespace wendrel;
using namespace wendrel::real_audio;
using wendrel::bench::process_cpu_seconds;
using namespace std::chrono_literals;

namespace {

constexpr long kFramesPerMs = 48;

struct Latencies {
  double median_ms = 0;
  double p95_ms = 0;
  int windows = 0;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values.at(index);
}

// Latency of `channel` behind the source channel 0, in 0.5 s windows from 1 s in.
Latencies latencies(const Recorded& recorded, int channel) {
  const auto source = recorded.channel(0);
  const auto output = recorded.channel(channel);
  std::vector<double> values;
  const std::size_t window = 24'000;
  for (std::size_t from = 48'000; from + window + 200 * kFramesPerMs < source.size();
       from += window) {
    if (rms(std::span(source).subspan(from, window)) < 0.01) {
      continue;
    }
    values.push_back(
        static_cast<double>(best_lag(source, output, from, window / 4, 0, 200 * kFramesPerMs)) /
        kFramesPerMs);
  }
  if (values.empty()) {
    return {};
  }
  return {percentile(values, 0.5), percentile(values, 0.95), static_cast<int>(values.size())};
}

// 10 ms blocks of silence in `channel` while the source plays, after the first second.
int silent_blocks(const Recorded& recorded, int channel, double latency_ms) {
  const auto source = recorded.channel(0);
  const auto output = recorded.channel(channel);
  const auto shift = static_cast<std::size_t>(latency_ms * kFramesPerMs);
  int silent = 0;
  for (std::size_t from = 48'000; from + 480 + shift < output.size(); from += 480) {
    if (rms(std::span(source).subspan(from, 480)) > 0.05 &&
        rms(std::span(output).subspan(from + shift, 480)) < 0.005) {
      ++silent;
    }
  }
  return silent;
}

// CPU time of one process, in seconds.
double cpu_seconds_of(const std::string& pid) {
  std::ifstream file("/proc/" + pid + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) {
      ticks += std::stod(field);
    }
  }
  return ticks / static_cast<double>(std::stol(output_of("getconf CLK_TCK")));
}

// CPU time of the audio server's processes, in seconds: PulseAudio's one ("pid"), or PipeWire's
// daemon, session manager and PulseAudio server (NAME.pid; the bus is not the server's).
double server_cpu_seconds() {
  std::istringstream pids(output_of(
      "for f in \"$WENDREL_AUDIO_DIR\"/*pid; do [ \"${f##*/}\" = bus.pid ] || cat \"$f\"; done"));
  double seconds = 0;
  for (std::string pid; pids >> pid;) {
    seconds += cpu_seconds_of(pid);
  }
  return seconds;
}

EnginePlatform system_platform() {
  return {platform::make_system_audio(), platform::make_system_clock(),
          platform::make_system_thread_launcher()};
}

// Wake-ups per second of each engine thread over a phase.
struct WakeupRate {
  int threads = 0;
  double per_thread_per_second = 0;
};

WakeupRate wakeup_rate(const bench::ThreadWakeups& before, const bench::ThreadWakeups& after,
                       int seconds) {
  if (after.threads == 0 || after.switches < before.switches) {
    return {};
  }
  return {after.threads,
          static_cast<double>(after.switches - before.switches) / after.threads / seconds};
}

// CPU of the same number of bare threads waking as often, measured now.
double wakeup_floor(const WakeupRate& rate, int seconds) {
  if (rate.per_thread_per_second <= 0) {
    return 0;
  }
  const auto interval =
      std::chrono::microseconds(static_cast<std::int64_t>(1e6 / rate.per_thread_per_second));
  return bench::bare_wakeup_cpu(rate.threads, interval, std::chrono::seconds(seconds));
}

void print_cpu(const char* what, double cpu, const WakeupRate& rate, double floor) {
  std::printf(
      "%s %.3f %%  (%d threads, %.0f wake-ups/s each; bare threads waking as often: "
      "%.3f %%, ratio %.2f)\n",
      what, 100 * cpu, rate.threads, rate.per_thread_per_second, 100 * floor,
      floor > 0 ? cpu / floor : 0.0);
}

void print_latency(const char* what, const Latencies& l) {
  std::printf("%-34s median %6.2f ms  p95 %6.2f ms  (%d windows)\n", what, l.median_ms, l.p95_ms,
              l.windows);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 30;
  const auto layer = platform::choose_audio_layer(std::getenv(platform::kAudioLayerSetting),
                                                  pipewire::daemon_answers);
  std::printf("audio layer: %s\n", layer == platform::AudioLayer::pipewire
                                       ? "PipeWire (libpipewire)"
                                       : "PulseAudio (libpulse)");
  // Source on channels 0-1, the two outputs on 2-3 and 4-5.
  SinkBundle sinks("bench", 3);
  const std::string source_sink = sinks.sink(0);
  const std::string noise = noise_file(seconds + 20.0, 0.3);

  // The engine: the player (asking for a 20 ms buffer, as players do) captured by its pid, two
  // outputs at delay 0.
  double engine_cpu = 0, engine_server_cpu = 0;
  WakeupRate engine_wakeups;
  Recorded engine_recording;
  std::uint64_t engine_underruns = 0;
  {
    BackgroundCommand player("paplay --latency-msec=20 -d " + source_sink + " " + noise);
    auto engine = EngineHandle::start(system_platform(), player.pid(), "bench",
                                      {{sinks.sink(1), 1.0f, 0}, {sinks.sink(2), 1.0f, 0}});
    if (!engine) {
      std::fprintf(stderr, "the engine did not start: %s\n", engine.error().c_str());
      return 1;
    }
    std::this_thread::sleep_for(1500ms);
    Recording recording(sinks.monitor(), sinks.channels(), sinks.channel_map());
    const auto before = engine->shared()->snapshot();
    const auto wakeups_before = bench::thread_wakeups("torvo-");
    const double cpu_start = process_cpu_seconds(), server_start = server_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    engine_cpu = (process_cpu_seconds() - cpu_start) / seconds;
    engine_wakeups = wakeup_rate(wakeups_before, bench::thread_wakeups("torvo-"), seconds);
    engine_server_cpu = (server_cpu_seconds() - server_start) / seconds;
    engine_recording = recording.finish();
    const auto after = engine->shared()->snapshot();
    for (std::size_t i = 0; i < after.outputs.size(); ++i) {
      engine_underruns += after.outputs[i].underruns - before.outputs[i].underruns;
    }
    engine->stop();
  }

  // module-loopback from the source sink's monitor: the lowest latency that plays without gaps.
  int chosen_latency = 0;
  Recorded loopback_recording;
  double loopback_server_cpu = 0;
  for (int latency : {5, 10, 15, 20, 30, 40, 60, 80, 120}) {
    BackgroundCommand player("paplay --latency-msec=20 -d " + source_sink + " " + noise);
    LoadedModule loopback("module-loopback", "source=" + source_sink +
                                                 ".monitor sink=" + sinks.sink(1) +
                                                 " latency_msec=" + std::to_string(latency) +
                                                 " source_dont_move=1" + " sink_dont_move=1");
    std::this_thread::sleep_for(2000ms);
    Recording probe(sinks.monitor(), sinks.channels(), sinks.channel_map());
    std::this_thread::sleep_for(4000ms);
    const Recorded probed = probe.finish();
    const Latencies l = latencies(probed, 2);
    const int gaps = silent_blocks(probed, 2, l.median_ms);
    std::printf("module-loopback latency_msec=%-3d  median %6.2f ms, %d silent 10 ms blocks\n",
                latency, l.median_ms, gaps);
    if (gaps == 0 && l.windows > 0) {
      chosen_latency = latency;
      Recording recording(sinks.monitor(), sinks.channels(), sinks.channel_map());
      const double server_start = server_cpu_seconds();
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      loopback_server_cpu = (server_cpu_seconds() - server_start) / seconds;
      loopback_recording = recording.finish();
      break;
    }
  }

  // Four outputs, steady playback: CPU time and underruns.
  double four_cpu = 0;
  WakeupRate four_wakeups;
  std::uint64_t four_underruns = 0;
  const int steady_seconds = 2 * seconds;
  {
    SinkBundle four("bench_four", 4);
    BackgroundCommand player("paplay -d " + source_sink + " " +
                             noise_file(steady_seconds + 10.0, 0.3));
    auto engine = EngineHandle::start(system_platform(), player.pid(), "bench",
                                      {{four.sink(0), 1.0f, 0},
                                       {four.sink(1), 1.0f, 0},
                                       {four.sink(2), 1.0f, 0},
                                       {four.sink(3), 1.0f, 0}});
    if (!engine) {
      std::fprintf(stderr, "the engine did not start: %s\n", engine.error().c_str());
      return 1;
    }
    std::this_thread::sleep_for(2000ms);
    const auto before = engine->shared()->snapshot();
    const auto wakeups_before = bench::thread_wakeups("torvo-");
    const double cpu_start = process_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(steady_seconds));
    four_cpu = (process_cpu_seconds() - cpu_start) / steady_seconds;
    four_wakeups = wakeup_rate(wakeups_before, bench::thread_wakeups("torvo-"), steady_seconds);
    const auto after = engine->shared()->snapshot();
    for (std::size_t i = 0; i < after.outputs.size(); ++i) {
      four_underruns += after.outputs[i].underruns - before.outputs[i].underruns;
    }
    engine->stop();
  }

  std::printf("\n== added latency, source sink monitor -> output monitor, %d s each\n", seconds);
  const Latencies first = latencies(engine_recording, 2);
  const Latencies second = latencies(engine_recording, 4);
  print_latency("engine, output 1", first);
  print_latency("engine, output 2", second);
  const Latencies reference = latencies(loopback_recording, 2);
  std::printf("module-loopback at latency_msec=%d:\n", chosen_latency);
  print_latency("module-loopback", reference);
  if (reference.median_ms > 0) {
    std::printf("ratio engine/loopback median: output 1 %.2f, output 2 %.2f\n",
                first.median_ms / reference.median_ms, second.median_ms / reference.median_ms);
  }
  std::printf("engine gaps (silent 10 ms blocks): output 1 %d, output 2 %d; underruns %llu\n",
              silent_blocks(engine_recording, 2, first.median_ms),
              silent_blocks(engine_recording, 4, second.median_ms),
              static_cast<unsigned long long>(engine_underruns));

  const double engine_floor = wakeup_floor(engine_wakeups, seconds);
  const double four_floor = wakeup_floor(four_wakeups, seconds);
  std::printf("\n== CPU time per second of audio (share of one core)\n");
  print_cpu("engine, 2 outputs:", engine_cpu, engine_wakeups, engine_floor);
  std::printf("server meanwhile:   %.3f %%\n", 100 * engine_server_cpu);
  std::printf("module-loopback:    server %.3f %%\n", 100 * loopback_server_cpu);
  print_cpu("engine, 4 outputs:", four_cpu, four_wakeups, four_floor);
  std::printf("underruns in %d s of steady playback with 4 outputs: %llu\n", steady_seconds,
              static_cast<unsigned long long>(four_underruns));
  return 0;
}
