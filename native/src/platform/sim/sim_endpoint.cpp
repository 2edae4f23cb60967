#include "platform/sim/sim_endpoint_state.h"

namespace wendrel::sim {

void SimEndpoint::fail(RenderStep step, std::string text, int times) {
  std::lock_guard lock(state_->mutex);
  state_->faults.fail(step, std::move(text), times);
}

void SimEndpoint::crash(RenderStep step, int times) {
  std::lock_guard lock(state_->mutex);
  state_->faults.crash(step, times);
}

void SimEndpoint::clear_faults() {
  std::lock_guard lock(state_->mutex);
  state_->faults.clear();
}

void SimEndpoint::set_stalled(bool stalled) {
  std::lock_guard lock(state_->mutex);
  state_->stalled = stalled;
}

void SimEndpoint::set_active(bool active) {
  std::lock_guard lock(state_->mutex);
  state_->active = active;
}

void SimEndpoint::set_period_offset(std::chrono::milliseconds offset) {
  std::lock_guard lock(state_->mutex);
  state_->period_offset = offset;
}

void SimEndpoint::set_start_duration(std::chrono::milliseconds duration) {
  std::lock_guard lock(state_->mutex);
  state_->start_duration = duration;
}

std::chrono::milliseconds SimEndpoint::first_period_after_start() {
  std::lock_guard lock(state_->mutex);
  return SIM_RENDER_PHASE + state_->period_offset;
}

void SimEndpoint::set_gone_text(std::string text) {
  std::lock_guard lock(state_->mutex);
  state_->gone_text = std::move(text);
}

void SimEndpoint::oversleep(std::chrono::milliseconds at, std::chrono::milliseconds by) {
  std::lock_guard lock(state_->mutex);
  state_->oversleep.emplace(at, by);
}

std::vector<SimEndpoint::PlayedStretch> SimEndpoint::played() {
  std::lock_guard lock(state_->mutex);
  return state_->played;
}

std::vector<float> SimEndpoint::recording() {
  std::lock_guard lock(state_->mutex);
  return state_->recording;
}

std::vector<SimEndpoint::StreamStart> SimEndpoint::stream_starts() {
  std::lock_guard lock(state_->mutex);
  return state_->stream_starts;
}

std::size_t SimEndpoint::writes() {
  std::lock_guard lock(state_->mutex);
  return state_->writes;
}

int SimEndpoint::open_streams() {
  std::lock_guard lock(state_->mutex);
  return state_->open_streams;
}

int SimEndpoint::stopped_streams() {
  std::lock_guard lock(state_->mutex);
  return state_->stopped_streams;
}

}  // namespace wendrel::sim
