#pragma once

// An event that one thread (a realtime one too: signalling only writes to an eventfd) sets and
// another waits for with a time-out. Signals that come before the wait are not lost; several
// count as one.

#include <chrono>

namespace wendrel::pipewire {

class WakeEvent {
 public:
  WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;
  ~WakeEvent();

  void signal() const;
  // Until the event is set or `timeout` passes (at once when it is already set); clears it.
  void wait(std::chrono::microseconds timeout) const;

 private:
  int descriptor_;
};

}  // namespace wendrel::pipewire
