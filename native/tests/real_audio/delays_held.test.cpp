// Outputs hold the delays the user set through half a minute of a busy machine: the source's
// own sink and every output are recorded on one time base, and each output's latency behind the
// source is measured by cross-correlation before the load and once the machine is quiet again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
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
// Two outputs at one delay and one 120 ms later.
constexpr std::uint32_t kDelaysMs[] = {0, 0, 120};
constexpr int kOutputs = 3;

// Each output's latency behind the source, in ms: the median over several windows of one
// recording, so that one window that the noise matches poorly does not decide it.
std::optional<std::vector<double>> latencies_ms(const SinkBundle& sinks) {
  Recording recording(sinks.monitor(), sinks.channels(), sinks.channel_map());
  std::this_thread::sleep_for(2500ms);
  const Recorded recorded = recording.finish();
  const std::vector<float> source = recorded.channel(0);
  constexpr std::size_t kWindow = 100 * kFramesPerMs;
  constexpr std::size_t kSkip = 500 * kFramesPerMs;  // the recorder's own start
  constexpr long kMaxLag = 700 * kFramesPerMs;
  if (source.size() < kSkip + 10 * kWindow + kMaxLag) {
    ADD_FAILURE() << "the recording holds only " << source.size() << " frames";
    return std::nullopt;
  }
  std::vector<double> result;
  for (int output = 1; output <= kOutputs; ++output) {
    const std::vector<float> heard = recorded.channel(2 * output);
    std::vector<double> lags;
    for (std::size_t from = kSkip; from + kWindow + kMaxLag <= source.size(); from += 2 * kWindow) {
      lags.push_back(static_cast<double>(best_lag(source, heard, from, kWindow, 0, kMaxLag)) /
                     kFramesPerMs);
    }
    std::nth_element(lags.begin(), lags.begin() + lags.size() / 2, lags.end());
    result.push_back(lags[lags.size() / 2]);
  }
  return result;
}

std::string shown(const std::vector<double>& latencies) {
  std::string text;
  for (double latency : latencies) {
    text += (text.empty() ? "" : " / ") + std::to_string(latency);
  }
  return text + " ms";
}

// Busy processes, `per_core` for each core, stopped by their process ids when it ends.
class Load {
 public:
  explicit Load(int per_core) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores * static_cast<unsigned>(per_core); ++i) {
      busy_.push_back(std::make_unique<BackgroundCommand>("sh -c 'while :; do :; done'"));
    }
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;
  ~Load() {
    for (auto& busy : busy_) {
      busy->stop("KILL");
    }
  }

 private:
  std::vector<std::unique_ptr<BackgroundCommand>> busy_;
};

class DelaysHeldOnPulse : public ::testing::TestWithParam<int> {};

TEST_P(DelaysHeldOnPulse, EveryOutputKeepsItsLatencyThroughABusyHalfMinute) {
  expect_server();
  // Sink 0 is the source's own; 1 to 3 the outputs.
  SinkBundle sinks("held", kOutputs + 1);
  BackgroundCommand player("paplay -d " + sinks.sink(0) + " " + noise_file(75.0, 0.3));
  std::this_thread::sleep_for(300ms);
  const EnginePlatform platform{platform::make_system_audio(), platform::make_system_clock(),
                                platform::make_system_thread_launcher()};
  std::vector<OutputSelection> selections;
  for (int i = 0; i < kOutputs; ++i) {
    selections.push_back({sinks.sink(i + 1), 1.0f, kDelaysMs[i]});
  }
  auto engine = EngineHandle::start(platform, player.pid(), "app de teste", std::move(selections));
  ASSERT_TRUE(engine) << engine.error();
  ASSERT_TRUE(eventually([&] { return engine->shared()->snapshot().level > 0.1f; }, 5s));
  std::this_thread::sleep_for(500ms);

  const auto before = latencies_ms(sinks);
  ASSERT_TRUE(before);
  RecordProperty("before", shown(*before));
  EXPECT_NEAR((*before)[1], (*before)[0], 1.0) << "before the load: " << shown(*before);
  EXPECT_NEAR((*before)[2] - (*before)[0], 120.0, 1.0) << "before the load: " << shown(*before);

  {
    Load load(GetParam());
    std::this_thread::sleep_for(30s);
  }
  std::this_thread::sleep_for(1s);
  const auto after = latencies_ms(sinks);
  const EngineStatus status = engine->shared()->snapshot();
  engine->stop();
  ASSERT_TRUE(after);
  std::string counters;
  for (const OutputStatus& output : status.outputs) {
    counters += " " + std::to_string(output.underruns) + "/" + std::to_string(output.dropped);
  }
  RecordProperty("after", shown(*after));
  RecordProperty("underruns/dropped", counters);
  const std::string told =
      "before " + shown(*before) + ", after " + shown(*after) + ", underruns/dropped" + counters;
  for (int i = 0; i < kOutputs; ++i) {
    EXPECT_NEAR((*after)[i], (*before)[i], 2.0) << "output " << i << ": " << told;
  }
  EXPECT_NEAR((*after)[1], (*after)[0], 2.0) << told;
  EXPECT_NEAR((*after)[2] - (*after)[0], 120.0, 2.0) << told;
}

INSTANTIATE_TEST_SUITE_P(BusyProcessesPerCore, DelaysHeldOnPulse, ::testing::Values(1, 2));

}  // namespace
}  // namespace wendrel::real_audio
