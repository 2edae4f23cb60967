#include "platform/sim/sim_capture.h"

#include <algorithm>

namespace wendrel::sim {

void SimCaptureSource::fail(CaptureStep step, std::string text, int times) {
  std::lock_guard lock(mutex_);
  faults_.fail(step, std::move(text), times);
}

void SimCaptureSource::crash(CaptureStep step, int times) {
  std::lock_guard lock(mutex_);
  faults_.crash(step, times);
}

void SimCaptureSource::fail_from(std::chrono::milliseconds at, std::string text) {
  std::lock_guard lock(mutex_);
  late_failure_.emplace(at, std::move(text));
}

void SimCaptureSource::set_activation_time(std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  activation_time_ = duration;
}

void SimCaptureSource::hold(std::chrono::milliseconds at, std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  hold_.emplace(at, at + duration);
}

void SimCaptureSource::pause(std::chrono::milliseconds from, std::chrono::milliseconds to) {
  std::lock_guard lock(mutex_);
  pause_.emplace(from, to);
}

void SimCaptureSource::play(std::function<float(std::size_t, int)> signal) {
  std::lock_guard lock(mutex_);
  signal_ = std::move(signal);
}

void SimCaptureSource::queue_packet(Packet packet) {
  std::lock_guard lock(mutex_);
  packets_.push_back(std::move(packet));
}

std::vector<std::uint32_t> SimCaptureSource::activations() {
  std::lock_guard lock(mutex_);
  return activations_;
}

int SimCaptureSource::stops() {
  std::lock_guard lock(mutex_);
  return stops_;
}

int SimCaptureSource::open_captures() {
  std::lock_guard lock(mutex_);
  return open_;
}

SimCapture::SimCapture(SimCaptureSource& source, std::shared_ptr<SimClock> clock)
    : source_(source), clock_(std::move(clock)) {
  std::lock_guard lock(source_.mutex_);
  ++source_.open_;
}

SimCapture::~SimCapture() {
  std::lock_guard lock(source_.mutex_);
  --source_.open_;
}

platform::AudioStatus SimCapture::initialize() {
  std::lock_guard lock(source_.mutex_);
  return source_.faults_.check(CaptureStep::initialize);
}

platform::AudioStatus SimCapture::set_event() {
  std::lock_guard lock(source_.mutex_);
  return source_.faults_.check(CaptureStep::set_event);
}

platform::AudioStatus SimCapture::create_capture_client() {
  std::lock_guard lock(source_.mutex_);
  return source_.faults_.check(CaptureStep::capture_client);
}

platform::AudioStatus SimCapture::start() {
  std::lock_guard lock(source_.mutex_);
  if (auto status = source_.faults_.check(CaptureStep::start); !status) {
    return status;
  }
  start_time_ = clock_->now();
  return {};
}

bool SimCapture::held() const {
  const auto at = clock_->elapsed();
  return source_.hold_ && at >= source_.hold_->first && at < source_.hold_->second;
}

bool SimCapture::paused(std::uint64_t packet) const {
  const auto due_at = std::chrono::duration_cast<std::chrono::milliseconds>(
      (start_time_ + static_cast<std::int64_t>(packet + 1) * SIM_PERIOD).time_since_epoch());
  return source_.pause_ && due_at >= source_.pause_->first && due_at < source_.pause_->second;
}

std::uint64_t SimCapture::signal_packets_due() const {
  return static_cast<std::uint64_t>((clock_->now() - start_time_) / SIM_PERIOD);
}

platform::AudioResult<std::uint32_t> SimCapture::next_packet_frames() {
  std::lock_guard lock(source_.mutex_);
  if (auto status = source_.faults_.check(CaptureStep::next_packet); !status) {
    return unexpected(std::move(status).error());
  }
  if (source_.late_failure_ && clock_->elapsed() >= source_.late_failure_->first) {
    return platform::audio_failure(source_.late_failure_->second);
  }
  if (source_.signal_) {
    if (held()) {
      return 0u;
    }
    const std::uint64_t due = signal_packets_due();
    while (due > signal_packets_taken_ && paused(signal_packets_taken_)) {
      ++signal_packets_taken_;
    }
    return due > signal_packets_taken_ ? SIM_PERIOD_FRAMES : 0u;
  }
  return source_.packets_.empty() ? 0u : source_.packets_.front().reported_frames;
}

platform::AudioResult<platform::CapturePacket> SimCapture::get_packet() {
  std::lock_guard lock(source_.mutex_);
  if (auto status = source_.faults_.check(CaptureStep::get_packet); !status) {
    return unexpected(std::move(status).error());
  }
  if (source_.signal_) {
    packet_.resize(2 * SIM_PERIOD_FRAMES);
    std::size_t first = signal_packets_taken_ * SIM_PERIOD_FRAMES;
    for (std::size_t frame = 0; frame < SIM_PERIOD_FRAMES; ++frame) {
      packet_[2 * frame] = source_.signal_(first + frame, 0);
      packet_[2 * frame + 1] = source_.signal_(first + frame, 1);
    }
    return platform::CapturePacket{reinterpret_cast<const std::byte*>(packet_.data()),
                                   SIM_PERIOD_FRAMES, false};
  }
  if (source_.packets_.empty()) {
    return platform::CapturePacket{};
  }
  const SimCaptureSource::Packet& next = source_.packets_.front();
  packet_ = next.samples;
  packet_.resize(2 * std::size_t{next.delivered_frames});
  return platform::CapturePacket{reinterpret_cast<const std::byte*>(packet_.data()),
                                 next.delivered_frames, next.silent};
}

platform::AudioStatus SimCapture::release_packet(std::uint32_t) {
  std::lock_guard lock(source_.mutex_);
  if (auto status = source_.faults_.check(CaptureStep::release); !status) {
    return status;
  }
  if (source_.signal_) {
    ++signal_packets_taken_;
  } else if (!source_.packets_.empty()) {
    source_.packets_.pop_front();
  }
  return {};
}

void SimCapture::wait_for_event(std::chrono::milliseconds timeout) {
  SimClock::time_point deadline = clock_->now() + timeout;
  {
    std::lock_guard lock(source_.mutex_);
    if (source_.signal_ && held()) {
      deadline = std::min(deadline, SimClock::time_point(source_.hold_->second));
    } else if (source_.signal_) {
      std::uint64_t due = signal_packets_due();
      if (due > signal_packets_taken_) {
        return;
      }
      deadline = std::min(deadline, start_time_ + static_cast<std::int64_t>(due + 1) * SIM_PERIOD);
    } else if (!source_.packets_.empty()) {
      return;
    }
  }
  clock_->wait_until(deadline);
}

void SimCapture::stop() {
  std::lock_guard lock(source_.mutex_);
  ++source_.stops_;
}

}  // namespace wendrel::sim
