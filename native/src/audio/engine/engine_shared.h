#pragma once

// What one run's threads and the commands share. Every output's cells are separately shared
// so that each thread holds only the cells it uses.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/engine/engine_status.h"
#include "audio/engine/poison_mutex.h"

namespace wendrel {

using TextSlot = PoisonMutex<std::optional<std::string>>;

template <class T>
using SharedCell = std::shared_ptr<std::atomic<T>>;

struct OutputShared {
  std::string id;
  std::string name;
  SharedCell<float> volume;
  SharedCell<std::uint32_t> delay_ms;
  SharedCell<float> level;
  SharedCell<std::uint64_t> underruns;
  SharedCell<std::uint64_t> dropped;
  SharedCell<std::uint64_t> reconnects;
  std::shared_ptr<TextSlot> error;

  // Fresh cells for one output: volume clamped to 0..MAX_VOLUME (NaN as 0), delay capped at
  // MAX_DELAY_MS, counters and level at 0, no error.
  static OutputShared create(std::string id, std::string name, float volume,
                             std::uint32_t delay_ms);
};

class EngineShared {
 public:
  explicit EngineShared(std::string app_name) : app_name(std::move(app_name)) {}

  // Never fails, whatever `running` says. Each value is read once, at its own moment.
  EngineStatus snapshot();
  // The first output with exactly this id gets the value (clamped or capped); other ids and
  // later duplicates are left alone.
  void set_volume(std::string_view device_id, float volume);
  void set_delay(std::string_view device_id, std::uint32_t delay_ms);
  // Asks the capture thread for one test click; does nothing once the run is over.
  void request_sync();

  TextSlot app_name;
  TextSlot error;  // written only by the capture thread, on its failure
  PoisonMutex<std::vector<OutputShared>> outputs;  // appended by the start only
  std::atomic<std::uint64_t> sync_requests{0};
  std::atomic<float> capture_level{0.0f};
  std::atomic<bool> stop{false};
  std::atomic<bool> running{true};
};

// Whether some output's error slot is empty. The caller holds the outputs lock.
bool any_output_open(const std::vector<OutputShared>& outputs);

}  // namespace wendrel
