#pragma once

// What waking a thread costs on this machine: the engine's audio threads wake many times a
// second, and on some machines (virtual ones above all) every wake-up costs tens of
// microseconds before any audio is touched. The bench reports the engine's CPU against the
// CPU of bare threads that only wake as often as the engine's threads did.

#include <chrono>
#include <cstdint>
#include <string>

namespace wendrel::bench {

// Voluntary context switches so far of this process's threads whose name starts with
// `prefix`, and how many such threads there are.
struct ThreadWakeups {
  std::uint64_t switches = 0;
  int threads = 0;
};
ThreadWakeups thread_wakeups(const std::string& prefix);

// CPU time of this process, in seconds.
double process_cpu_seconds();

// Share of one core used by `threads` threads that do nothing but sleep until the next tick of
// `interval`, over `duration`.
double bare_wakeup_cpu(int threads, std::chrono::microseconds interval,
                       std::chrono::seconds duration);

}  // namespace wendrel::bench
