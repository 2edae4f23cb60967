#pragma once

// A simulated machine for the engine tests: audio devices, capture, threads and virtual time,
// with the test's own thread taking part in the clock.

#if defined(_WIN32)
#include <windows.h>

#include <tlhelp32.h>
// Windows 10 1607 and later; mingw-w64 10 has the import but not the declaration.
extern "C" __declspec(dllimport) HRESULT WINAPI
    GetThreadDescription(HANDLE thread, PWSTR* description);
#else
#include <dirent.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/engine_handle.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_threads.h"

namespace wendrel::testing {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Text a simulated audio call fails with, the way a layer would word it.
inline std::string layer_text(const std::string& what) {
  return "Simulated audio error: " + what + " (5)";
}

constexpr const char* RECONNECTING = " Tentando reconectar…";

struct SimWorld {
  std::shared_ptr<sim::SimClock> clock = std::make_shared<sim::SimClock>();
  std::shared_ptr<sim::SimAudio> audio = std::make_shared<sim::SimAudio>(clock);
  std::shared_ptr<sim::SimThreadLauncher> threads = std::make_shared<sim::SimThreadLauncher>(clock);
  sim::ClockParticipant participant{*clock};

  EnginePlatform platform() const { return {audio, clock, threads}; }

  Result<EngineHandle> start(std::vector<OutputSelection> outputs, std::uint32_t pid = 4242) {
    return EngineHandle::start(platform(), pid, "Player", std::move(outputs));
  }

  // Lets virtual time run until `at` (since the clock was made).
  void run_until(milliseconds at) { clock->wait_until(sim::SimClock::time_point(at)); }
  milliseconds now() { return clock->elapsed(); }

  void stop(EngineHandle& handle) { handle.stop(); }
};

#if defined(_WIN32)
// Ids of this process's threads, as a Toolhelp snapshot lists them.
inline std::vector<DWORD> process_thread_ids() {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return ids;
  }
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
      ids.push_back(entry.th32ThreadID);
    }
  }
  CloseHandle(snapshot);
  return ids;
}

inline std::size_t process_threads() {
  return process_thread_ids().size();
}

// Names of this process's threads, as their descriptions (ASCII names only).
inline std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (DWORD id : process_thread_ids()) {
    std::string name;
    if (HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id)) {
      PWSTR description = nullptr;
      if (SUCCEEDED(GetThreadDescription(thread, &description)) && description != nullptr) {
        for (const wchar_t* c = description; *c != L'\0'; ++c) {
          name.push_back(static_cast<char>(*c));
        }
        LocalFree(description);
      }
      CloseHandle(thread);
    }
    names.push_back(name);
  }
  return names;
}
#else
// Whether the kernel has begun to end thread `tid` (PF_EXITING in the flags of its stat line):
// a joined thread is marked so before its join returns, though /proc still lists it for a while.
inline bool thread_is_exiting(const char* tid) {
  std::ifstream stat(std::string("/proc/self/task/") + tid + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) {
    return true;  // gone already
  }
  std::istringstream fields(line.substr(name_end + 1));
  std::string state;
  long parent = 0, group = 0, session = 0, terminal = 0, terminal_group = 0;
  unsigned long flags = 0;
  fields >> state >> parent >> group >> session >> terminal >> terminal_group >> flags;
  constexpr unsigned long PF_EXITING = 0x4;
  return (flags & PF_EXITING) != 0;
}

// Threads of this process now, as the kernel lists them, leaving out those already ending.
// The sanitizers' runtimes start a helper thread of their own along with the first thread a
// program makes, so one thread is made and joined before the first count.
inline std::size_t process_threads() {
  static const bool runtime_threads_started = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)runtime_threads_started;
  std::size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.' && !thread_is_exiting(entry->d_name)) {
        ++count;
      }
    }
    closedir(tasks);
  }
  return count;
}

// Names of this process's threads, as given to the kernel.
inline std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') {
        continue;
      }
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      names.push_back(name);
    }
    closedir(tasks);
  }
  return names;
}
#endif

// The thread count once it reaches `expected`, or the last one seen after 10 s: a thread that
// was just joined or detached may still be listed for a moment.
inline std::size_t process_threads_reaching(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::size_t count = process_threads();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    count = process_threads();
  }
  return count;
}

// A signal in which every frame names itself: left (n + 1) / 2^24, right its negative.
inline float ramp(std::size_t frame, int channel) {
  float value = std::ldexp(static_cast<float>(frame + 1), -24);
  return channel == 0 ? value : -value;
}

// For each recorded frame: the ramp frame it carries (at `volume`), or -1 for silence.
inline std::vector<long> ramp_frames(const std::vector<float>& recording, float volume = 1.0f) {
  std::vector<long> frames;
  for (std::size_t i = 0; i + 1 < recording.size(); i += 2) {
    if (recording[i] == 0.0f && recording[i + 1] == 0.0f) {
      frames.push_back(-1);
    } else {
      frames.push_back(std::lround(std::ldexp(recording[i] / volume, 24)) - 1);
    }
  }
  return frames;
}

}  // namespace wendrel::testing
