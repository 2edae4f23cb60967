#include "audio/engine/engine_shared.h"

#include <algorithm>
#include <cmath>

#include "audio/engine/constants.h"

namespace wendrel {

namespace {

// 0..MAX_VOLUME; NaN, which would make every written sample NaN, counts as silence.
float clamped_volume(float volume) {
  if (std::isnan(volume)) {
    return 0.0f;
  }
  return std::min(std::max(volume, 0.0f), MAX_VOLUME);
}

}  // namespace

OutputShared OutputShared::create(std::string id, std::string name, float volume,
                                  std::uint32_t delay_ms) {
  return OutputShared{
      .id = std::move(id),
      .name = std::move(name),
      .volume = std::make_shared<std::atomic<float>>(clamped_volume(volume)),
      .delay_ms = std::make_shared<std::atomic<std::uint32_t>>(std::min(delay_ms, MAX_DELAY_MS)),
      .level = std::make_shared<std::atomic<float>>(0.0f),
      .underruns = std::make_shared<std::atomic<std::uint64_t>>(0),
      .dropped = std::make_shared<std::atomic<std::uint64_t>>(0),
      .reconnects = std::make_shared<std::atomic<std::uint64_t>>(0),
      .error = std::make_shared<TextSlot>(),
  };
}

EngineStatus EngineShared::snapshot() {
  EngineStatus status;
  {
    auto list = outputs.lock();
    status.outputs.reserve(list->size());
    for (const OutputShared& output : *list) {
      OutputStatus copy{
          .id = output.id,
          .name = output.name,
          .volume = output.volume->load(std::memory_order_relaxed),
          .delay_ms = output.delay_ms->load(std::memory_order_relaxed),
          .level = output.level->load(std::memory_order_relaxed),
          .underruns = output.underruns->load(),
          .dropped = output.dropped->load(),
          .reconnects = output.reconnects->load(),
          .error = std::nullopt,
      };
      copy.error = *output.error->lock();
      status.outputs.push_back(std::move(copy));
    }
  }
  status.running = running.load();
  {
    auto name = app_name.lock();
    status.app_name = *name;
    status.level = capture_level.load(std::memory_order_relaxed);
    status.error = *error.lock();
  }
  return status;
}

namespace {

OutputShared* first_with_id(std::vector<OutputShared>& list, std::string_view device_id) {
  auto found = std::find_if(list.begin(), list.end(),
                            [&](const OutputShared& output) { return output.id == device_id; });
  return found == list.end() ? nullptr : &*found;
}

}  // namespace

void EngineShared::set_volume(std::string_view device_id, float volume) {
  const float clamped = clamped_volume(volume);
  auto list = outputs.lock();
  if (OutputShared* output = first_with_id(*list, device_id)) {
    output->volume->store(clamped, std::memory_order_relaxed);
  }
}

void EngineShared::set_delay(std::string_view device_id, std::uint32_t delay_ms) {
  auto list = outputs.lock();
  if (OutputShared* output = first_with_id(*list, device_id)) {
    output->delay_ms->store(std::min(delay_ms, MAX_DELAY_MS), std::memory_order_relaxed);
  }
}

void EngineShared::request_sync() {
  if (running.load()) {
    sync_requests.fetch_add(1);
  }
}

bool any_output_open(const std::vector<OutputShared>& outputs) {
  for (const OutputShared& output : outputs) {
    if (!output.error->lock()->has_value()) {
      return true;
    }
  }
  return false;
}

}  // namespace wendrel
