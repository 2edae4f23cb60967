#pragma once

// The body of each "torvo-render" thread: plays one output's queue on its device, retrying
// with backoff for as long as the run lasts.

#include <cstdint>
#include <memory>
#include <string>

#include "audio/dsp/sample_queue.h"
#include "audio/engine/engine_platform.h"
#include "audio/engine/engine_shared.h"
#include "audio/engine/poison_mutex.h"

namespace wendrel {

using SharedQueue = std::shared_ptr<PoisonMutex<SampleQueue>>;

struct OutputThreadContext {
  std::string device_id;
  SharedQueue queue;
  SharedCell<float> volume;
  SharedCell<std::uint32_t> delay_ms;
  SharedCell<float> level;
  SharedCell<std::uint64_t> underruns;
  SharedCell<std::uint64_t> reconnects;
  // Samples skipped to catch up with the delay, counted with those the capture dropped.
  SharedCell<std::uint64_t> dropped;
  std::shared_ptr<TextSlot> error;
  std::shared_ptr<EngineShared> shared;
  EnginePlatform platform;
};

// Returns when it sees the run's stop flag, or after a crash of its own recovery, which it
// records in `crash_error` (the same slot as the context's error).
void output_thread(OutputThreadContext context, std::shared_ptr<TextSlot> crash_error);

}  // namespace wendrel
