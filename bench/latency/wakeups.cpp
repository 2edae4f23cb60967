#include "wakeups.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace wendrel::bench {

ThreadWakeups thread_wakeups(const std::string& prefix) {
  ThreadWakeups total;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name.rfind(prefix, 0) != 0) {
      continue;
    }
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      std::istringstream fields(line);
      std::string key;
      std::uint64_t value = 0;
      if (fields >> key >> value && key == "voluntary_ctxt_switches:") {
        total.switches += value;
        ++total.threads;
      }
    }
  }
  return total;
}

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double bare_wakeup_cpu(int threads, std::chrono::microseconds interval,
                       std::chrono::seconds duration) {
  const double start = process_cpu_seconds();
  const auto end = std::chrono::steady_clock::now() + duration;
  std::vector<std::jthread> sleepers;
  for (int i = 0; i < threads; ++i) {
    sleepers.emplace_back([interval, end] {
      for (auto tick = std::chrono::steady_clock::now() + interval; tick < end; tick += interval) {
        std::this_thread::sleep_until(tick);
      }
    });
  }
  sleepers.clear();
  return (process_cpu_seconds() - start) / static_cast<double>(duration.count());
}

}  // namespace wendrel::bench
