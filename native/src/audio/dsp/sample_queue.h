#pragma once

// The bounded hand-off between the capture thread and one output thread: interleaved stereo
// samples, oldest first. Storage for the whole limit is reserved at creation and never grows.
// No locking of its own: its owners keep it behind a PoisonMutex and call one operation per
// lock.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace wendrel {

class SampleQueue {
 public:
  explicit SampleQueue(std::size_t max_samples);

  // Appends `samples`, then drops the oldest beyond the limit; returns how many were dropped.
  std::size_t push(std::span<const float> samples);
  // The same, with the moment on the pusher's clock at which the last of `samples` was
  // captured.
  std::size_t push(std::span<const float> samples, std::chrono::nanoseconds captured);
  struct Arrivals {
    std::chrono::nanoseconds newest;  // when the last pushed frame was captured
    std::size_t opening_frames;       // frames of the last push that found the queue empty
  };
  // What the pushes since the last clear() told of their moments; none when none told it.
  std::optional<Arrivals> arrivals() const { return arrivals_; }
  // Moves min(out.size(), 2 × frames, held) of the oldest samples into the front of `out`;
  // the rest of `out` is left as it was. Returns the samples moved.
  std::size_t pop_into(std::size_t frames, std::span<float> out);
  // Removes up to `count` of the oldest samples; returns how many.
  std::size_t discard_front(std::size_t count);
  void clear();

  std::size_t size() const { return size_; }
  std::size_t max_samples() const { return storage_.size(); }

 private:
  void copy_out(std::size_t count, float* out);
  void drop_front(std::size_t count);
  // An index up to twice the storage, brought back into it (cheaper than a division).
  std::size_t wrap(std::size_t index) const {
    return index >= storage_.size() ? index - storage_.size() : index;
  }

  std::vector<float> storage_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  std::optional<Arrivals> arrivals_;
};

}  // namespace wendrel
