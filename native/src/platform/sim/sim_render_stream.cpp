#include <algorithm>
#include <cstring>

#include "platform/sim/sim_endpoint_state.h"

namespace wendrel::sim {

SimRenderStream::SimRenderStream(std::shared_ptr<EndpointState> endpoint,
                                 std::shared_ptr<SimClock> clock)
    : endpoint_(std::move(endpoint)), clock_(std::move(clock)) {
  std::lock_guard lock(endpoint_->mutex);
  ++endpoint_->open_streams;
}

SimRenderStream::~SimRenderStream() {
  std::lock_guard lock(endpoint_->mutex);
  --endpoint_->open_streams;
}

platform::AudioStatus SimRenderStream::check(RenderStep step) {
  if (!endpoint_->active) {
    return platform::audio_failure(endpoint_->gone_text);
  }
  return endpoint_->faults.check(step);
}

platform::AudioResult<platform::ReferenceTime> SimRenderStream::minimum_device_period() {
  std::lock_guard lock(endpoint_->mutex);
  if (auto status = check(RenderStep::device_period); !status) {
    return unexpected(std::move(status).error());
  }
  return platform::ReferenceTime(std::chrono::duration_cast<platform::ReferenceTime>(SIM_PERIOD));
}

platform::AudioStatus SimRenderStream::initialize(platform::ReferenceTime) {
  std::lock_guard lock(endpoint_->mutex);
  return check(RenderStep::initialize);
}

platform::AudioStatus SimRenderStream::set_event() {
  std::lock_guard lock(endpoint_->mutex);
  return check(RenderStep::set_event);
}

platform::AudioStatus SimRenderStream::create_render_client() {
  std::lock_guard lock(endpoint_->mutex);
  return check(RenderStep::render_client);
}

platform::AudioStatus SimRenderStream::start() {
  std::chrono::milliseconds duration{};
  {
    std::lock_guard lock(endpoint_->mutex);
    if (auto status = check(RenderStep::start); !status) {
      return status;
    }
    duration = endpoint_->start_duration;
  }
  if (duration > std::chrono::milliseconds::zero()) {
    clock_->wait_until(clock_->now() + duration);
  }
  std::lock_guard lock(endpoint_->mutex);
  start_time_ = clock_->now();
  first_tick_ = start_time_ + SIM_RENDER_PHASE + endpoint_->period_offset;
  first_recorded_frame_ = endpoint_->recording.size() / 2;
  endpoint_->stream_starts.push_back(
      {std::chrono::duration_cast<std::chrono::milliseconds>(start_time_.time_since_epoch()),
       endpoint_->recording.size() / 2});
  return {};
}

std::uint64_t SimRenderStream::ticks_at(SimClock::time_point when) const {
  if (when < first_tick_) {
    return 0;
  }
  return static_cast<std::uint64_t>((when - first_tick_) / SIM_PERIOD) + 1;
}

// Each period the device takes what it holds, at most a period; a period with nothing to take
// passes in silence.
void SimRenderStream::account_ticks() {
  const std::uint64_t ticks = ticks_at(clock_->now());
  for (; ticks_accounted_ < ticks && written_ > consumed_; ++ticks_accounted_) {
    const auto tick_at = first_tick_ + static_cast<std::int64_t>(ticks_accounted_) * SIM_PERIOD;
    endpoint_->played.push_back(
        {first_recorded_frame_ + consumed_,
         std::chrono::duration_cast<std::chrono::microseconds>(tick_at.time_since_epoch()).count() *
             48 / 1000});
    consumed_ += std::min<std::uint64_t>(written_ - consumed_, SIM_PERIOD_FRAMES);
  }
  ticks_accounted_ = ticks;
}

platform::AudioResult<std::uint32_t> SimRenderStream::free_frames() {
  std::lock_guard lock(endpoint_->mutex);
  if (auto status = check(RenderStep::free_frames); !status) {
    return unexpected(std::move(status).error());
  }
  if (endpoint_->stalled) {
    return 0u;
  }
  account_ticks();
  return static_cast<std::uint32_t>(SIM_PERIOD_FRAMES - (written_ - consumed_));
}

platform::AudioStatus SimRenderStream::write(std::span<const std::byte> bytes) {
  std::lock_guard lock(endpoint_->mutex);
  if (auto status = check(RenderStep::write); !status) {
    return status;
  }
  std::size_t samples = bytes.size() / sizeof(float);
  std::size_t old_size = endpoint_->recording.size();
  endpoint_->recording.resize(old_size + samples);
  std::memcpy(endpoint_->recording.data() + old_size, bytes.data(), samples * sizeof(float));
  written_ += samples / 2;
  ++endpoint_->writes;
  return {};
}

void SimRenderStream::wait_for_event(std::chrono::milliseconds timeout) {
  std::optional<std::chrono::milliseconds> late_by;
  {
    std::lock_guard lock(endpoint_->mutex);
    if (endpoint_->oversleep && clock_->elapsed() >= endpoint_->oversleep->first) {
      late_by = endpoint_->oversleep->second;
      endpoint_->oversleep.reset();
    }
  }
  if (late_by) {
    clock_->wait_until(clock_->now() + *late_by);
    std::lock_guard lock(endpoint_->mutex);
    ticks_seen_ = ticks_at(clock_->now());
    return;
  }
  auto now = clock_->now();
  SimClock::time_point deadline = now + timeout;
  {
    std::lock_guard lock(endpoint_->mutex);
    std::uint64_t ticks = ticks_at(now);
    if (ticks > ticks_seen_) {
      ticks_seen_ = ticks;
      return;
    }
    deadline = std::min(deadline, first_tick_ + static_cast<std::int64_t>(ticks) * SIM_PERIOD);
  }
  clock_->wait_until(deadline);
  std::lock_guard lock(endpoint_->mutex);
  ticks_seen_ = ticks_at(clock_->now());
}

void SimRenderStream::stop() {
  std::lock_guard lock(endpoint_->mutex);
  ++endpoint_->stopped_streams;
}

}  // namespace wendrel::sim
