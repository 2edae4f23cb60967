// The source-application listing on a system of at least 300 processes while four players play,
// each in a pid namespace of its own (as Flatpak runs applications), against a private audio
// server: as the audio layer lists them now, by the host pid of each session's process, and as
// it listed them before it knew sandboxes, by the pid that each session reports (which offered
// kernel threads in their place). Both in the same run, interleaved, medians compared. Run it
// with bench/listing/run (it starts its own audio server), as root: the sandboxes need pid
// namespaces.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "listing/audio_apps.h"
#include "platform/audio_system.h"
#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/pulse_server_records.h"
#include "platform/process_snapshot.h"
#include "support/sandbox.h"
#include "support/shell_command.h"
#include "support/signals.h"
#include "support/sinks.h"

using namespace wendrel;
using namespace wendrel::real_audio;

namespace {

constexpr std::size_t kProcesses = 300;
constexpr int kPlayers = 4;

std::size_t running_processes() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    count += !name.empty() && name.find_first_not_of("0123456789") == std::string::npos ? 1 : 0;
  }
  return count;
}

// Idle processes that make up the system's count, stopped by their pids.
class IdleProcesses {
 public:
  // Starts as many as the system lacks to run `count` processes.
  explicit IdleProcesses(std::size_t count) {
    const std::size_t running = running_processes();
    if (running >= count) {
      return;
    }
    std::istringstream pids(output_of("for i in $(seq " + std::to_string(count - running) +
                                      "); do sleep 3600 </dev/null >/dev/null 2>&1 & echo $!; "
                                      "done"));
    for (std::string pid; pids >> pid;) {
      pids_ += " " + pid;
    }
  }
  IdleProcesses(const IdleProcesses&) = delete;
  IdleProcesses& operator=(const IdleProcesses&) = delete;
  ~IdleProcesses() {
    if (!pids_.empty()) {
      run("kill" + pids_);
    }
  }

 private:
  std::string pids_;
};

// The sessions of the earlier layer: every sink input under the pid it reports. The listing asks
// an enumerator for nothing else.
class ReportedPidSessions final : public platform::EndpointEnumerator {
 public:
  explicit ReportedPidSessions(std::shared_ptr<pulse::Connection> connection)
      : connection_(std::move(connection)) {}

  platform::AudioResult<std::vector<platform::Endpoint>> active_endpoints() override {
    return std::vector<platform::Endpoint>{};
  }
  std::optional<std::string> default_endpoint_id() override { return std::nullopt; }
  platform::AudioResult<std::unique_ptr<platform::RenderEndpoint>> find_active_endpoint(
      const std::string&) override {
    return std::unique_ptr<platform::RenderEndpoint>();
  }
  platform::AudioResult<std::vector<platform::AudioSession>> sessions_of_active_endpoints()
      override {
    auto sinks = pulse::list_sinks(*connection_);
    auto inputs = pulse::list_sink_inputs(*connection_);
    std::vector<platform::AudioSession> sessions;
    for (const auto& sink : sinks ? *sinks : std::vector<pulse::SinkRecord>{}) {
      for (const auto& input : inputs ? *inputs : std::vector<pulse::SinkInputRecord>{}) {
        if (input.sink == sink.index && input.process) {
          sessions.push_back({input.process->pid, input.corked ? platform::SessionState::inactive
                                                               : platform::SessionState::active});
        }
      }
    }
    return sessions;
  }

 private:
  std::shared_ptr<pulse::Connection> connection_;
};

class ReportedPidAudio final : public platform::AudioSystem {
 public:
  void prepare_thread() override {}
  platform::AudioResult<std::unique_ptr<platform::EndpointEnumerator>> create_enumerator()
      override {
    auto connection = pulse::Connection::open();
    if (!connection) {
      return unexpected(std::move(connection).error());
    }
    return std::unique_ptr<platform::EndpointEnumerator>(
        std::make_unique<ReportedPidSessions>(std::move(*connection)));
  }
  platform::AudioResult<std::unique_ptr<platform::LoopbackCapture>> activate_process_loopback(
      std::uint32_t) override {
    return std::unique_ptr<platform::LoopbackCapture>();
  }
};

void BM_listing(benchmark::State& state, std::shared_ptr<platform::AudioSystem> audio) {
  const auto processes = platform::make_system_process_source();
  for (auto _ : state) {
    auto listed = listing::enumerate_audio_apps(*audio, *processes, own_process_id());
    benchmark::DoNotOptimize(listed);
  }
}

int players_listed(const std::string& image) {
  auto listed = listing::enumerate_audio_apps(
      *platform::make_system_audio(), *platform::make_system_process_source(), own_process_id());
  int players = 0;
  for (const auto& app : listed ? *listed : std::vector<listing::AppInfo>{}) {
    players += app.exe == image && app.active ? 1 : 0;
  }
  return players;
}

class MediansReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double median_of(const std::string& name) const {
    const auto found = medians_.find(name);
    return found == medians_.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  // Interleaved, so that the machine's load weighs on both alike.
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleaving.data());
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
    return 1;
  }
  const NullSink sink("listing_bench");
  const std::string play = "paplay -d " + sink.name() + " " + noise_file(120.0, 0.1);
  std::vector<std::unique_ptr<SandboxedCommand>> sandboxes;
  std::string earlier_children;
  for (int i = 0; i < kPlayers; ++i) {
    // Each player under another inner pid: two sandboxes of one program under the same pid
    // cannot be told apart, and are not listed.
    sandboxes.push_back(std::make_unique<SandboxedCommand>(earlier_children + play));
    earlier_children += "/bin/true; ";
  }
  const IdleProcesses idle(kProcesses);
  if (!eventually([] { return players_listed("pacat") == kPlayers; })) {
    std::printf("the players were not all listed: the figures are not comparable\n");
  }
  std::printf("%zu processes running\n", running_processes());

  for (const auto& [name, audio] :
       {std::pair<const char*, std::shared_ptr<platform::AudioSystem>>{
            "listing/host_pids", platform::make_system_audio()},
        {"listing/reported_pids", std::make_shared<ReportedPidAudio>()}}) {
    benchmark::RegisterBenchmark(name, BM_listing, audio)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
  }
  MediansReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double before = reporter.median_of("listing/reported_pids");
  if (before > 0) {
    const double ratio = reporter.median_of("listing/host_pids") / before;
    std::printf("\nlisting by host pids %6.2fx the listing by reported pids (goal: within 2x) %s\n",
                ratio, ratio <= 2.0 ? "ok" : "OVER");
  }
  benchmark::Shutdown();
  return 0;
}
