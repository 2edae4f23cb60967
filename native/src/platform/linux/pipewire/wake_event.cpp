#include "platform/linux/pipewire/wake_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace wendrel::pipewire {

WakeEvent::WakeEvent() : descriptor_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (descriptor_ < 0) {
    throw std::system_error(errno, std::generic_category(), "eventfd");
  }
}

WakeEvent::~WakeEvent() {
  close(descriptor_);
}

void WakeEvent::signal() const {
  const std::uint64_t one = 1;
  // A full counter still wakes the waiter: nothing is lost when the write fails.
  [[maybe_unused]] const auto written = write(descriptor_, &one, sizeof one);
}

void WakeEvent::wait(std::chrono::microseconds timeout) const {
  pollfd event{descriptor_, POLLIN, 0};
  // Rounded up: a wait of less than a millisecond is still a wait.
  const auto milliseconds = static_cast<int>((timeout.count() + 999) / 1000);
  if (poll(&event, 1, std::max(milliseconds, 0)) > 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read_bytes = read(descriptor_, &count, sizeof count);
  }
}

}  // namespace wendrel::pipewire
