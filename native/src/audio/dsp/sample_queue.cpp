#include "audio/dsp/sample_queue.h"

#include <algorithm>
#include <cstring>

namespace wendrel {

SampleQueue::SampleQueue(std::size_t max_samples) : storage_(max_samples) {}

std::size_t SampleQueue::push(std::span<const float> samples) {
  const std::size_t limit = storage_.size();
  const std::size_t total = size_ + samples.size();
  const std::size_t dropped = total > limit ? total - limit : 0;
  if (samples.size() >= limit) {
    // Only the pushed samples' own newest `limit` survive.
    samples = samples.last(limit);
    head_ = 0;
    size_ = 0;
  } else {
    drop_front(dropped);
  }
  if (samples.empty()) {
    return dropped;
  }
  std::size_t tail = wrap(head_ + size_);
  std::size_t first_run = std::min(samples.size(), limit - tail);
  std::memcpy(storage_.data() + tail, samples.data(), first_run * sizeof(float));
  if (first_run < samples.size()) {
    std::memcpy(storage_.data(), samples.data() + first_run,
                (samples.size() - first_run) * sizeof(float));
  }
  size_ += samples.size();
  return dropped;
}

std::size_t SampleQueue::push(std::span<const float> samples, std::chrono::nanoseconds captured) {
  if (samples.empty()) {
    return 0;
  }
  const std::size_t opening_frames =
      size_ == 0 || !arrivals_ ? samples.size() / 2 : arrivals_->opening_frames;
  arrivals_ = Arrivals{captured, opening_frames};
  return push(samples);
}

std::size_t SampleQueue::pop_into(std::size_t frames, std::span<float> out) {
  std::size_t count = std::min({out.size(), 2 * frames, size_});
  copy_out(count, out.data());
  drop_front(count);
  return count;
}

std::size_t SampleQueue::discard_front(std::size_t count) {
  count = std::min(count, size_);
  drop_front(count);
  return count;
}

void SampleQueue::clear() {
  head_ = 0;
  size_ = 0;
  arrivals_.reset();
}

void SampleQueue::copy_out(std::size_t count, float* out) {
  if (count == 0) {
    return;
  }
  std::size_t first_run = std::min(count, storage_.size() - head_);
  std::memcpy(out, storage_.data() + head_, first_run * sizeof(float));
  if (first_run < count) {
    std::memcpy(out + first_run, storage_.data(), (count - first_run) * sizeof(float));
  }
}

void SampleQueue::drop_front(std::size_t count) {
  if (count == 0) {
    return;
  }
  head_ = wrap(head_ + count);
  size_ -= count;
}

}  // namespace wendrel
