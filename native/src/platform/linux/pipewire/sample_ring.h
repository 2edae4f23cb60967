#pragma once

// A ring of items between one producer thread and one consumer thread, without locks: each side
// moves only its own index, published with release and read with acquire. The storage is made
// once at construction, so that neither side allocates; a realtime thread may be either side.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

namespace wendrel::pipewire {

template <class Item>
class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity) : items_(capacity) {}

  std::size_t capacity() const { return items_.size(); }
  // Items written and not read yet; exact on the consumer's side, at most this on the producer's.
  std::size_t size() const {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
  }

  // Producer: appends as many of `items` as there is room for; how many.
  std::size_t push(std::span<const Item> items) {
    const std::size_t write = write_.load(std::memory_order_relaxed);
    const std::size_t room = capacity() - (write - read_.load(std::memory_order_acquire));
    const std::size_t count = std::min(room, items.size());
    for (std::size_t done = 0; done < count;) {
      const std::size_t at = (write + done) % capacity();
      const std::size_t run = std::min(count - done, capacity() - at);
      std::copy_n(items.begin() + static_cast<std::ptrdiff_t>(done), run, items_.begin() + at);
      done += run;
    }
    write_.store(write + count, std::memory_order_release);
    return count;
  }

  // Producer: appends up to `count` default items (silence, for samples); how many.
  std::size_t push_default(std::size_t count) {
    const std::size_t write = write_.load(std::memory_order_relaxed);
    const std::size_t room = capacity() - (write - read_.load(std::memory_order_acquire));
    const std::size_t pushed = std::min(room, count);
    for (std::size_t done = 0; done < pushed; ++done) {
      items_[(write + done) % capacity()] = Item{};
    }
    write_.store(write + pushed, std::memory_order_release);
    return pushed;
  }

  // Consumer: moves up to out.size() of the oldest items into `out`; how many.
  std::size_t pop(std::span<Item> out) {
    const std::size_t read = read_.load(std::memory_order_relaxed);
    const std::size_t count = std::min(write_.load(std::memory_order_acquire) - read, out.size());
    for (std::size_t done = 0; done < count;) {
      const std::size_t at = (read + done) % capacity();
      const std::size_t run = std::min(count - done, capacity() - at);
      std::copy_n(items_.begin() + static_cast<std::ptrdiff_t>(at), run,
                  out.begin() + static_cast<std::ptrdiff_t>(done));
      done += run;
    }
    read_.store(read + count, std::memory_order_release);
    return count;
  }

 private:
  std::vector<Item> items_;
  std::atomic<std::size_t> write_{0};
  std::atomic<std::size_t> read_{0};
};

}  // namespace wendrel::pipewire
