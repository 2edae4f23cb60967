#include "platform/linux/pulse/poll_loop.h"

#include <algorithm>
#include <ctime>

namespace wendrel::pulse::loop_events {

// What every kind of event holds besides its own.
template <class Callback, class Destroy>
struct Common {
  PollLoop* loop;
  Callback callback;
  void* userdata;
  Destroy destroy = nullptr;
  // Freed by its owner: it runs no more and is destroyed once no callback runs.
  bool freed = false;
};

}  // namespace wendrel::pulse::loop_events

struct pa_io_event
    : wendrel::pulse::loop_events::Common<pa_io_event_cb_t, pa_io_event_destroy_cb_t> {
  int fd;
  pa_io_event_flags_t events;
  // Its entry in the descriptors that ppoll watches, until they are rebuilt.
  std::ptrdiff_t slot = -1;
};

struct pa_time_event
    : wendrel::pulse::loop_events::Common<pa_time_event_cb_t, pa_time_event_destroy_cb_t> {
  bool enabled = false;
  std::chrono::steady_clock::time_point due{};
  // What the timer was set to, handed back to its callback.
  timeval when{};
};

struct pa_defer_event
    : wendrel::pulse::loop_events::Common<pa_defer_event_cb_t, pa_defer_event_destroy_cb_t> {
  bool enabled = true;
};

namespace wendrel::pulse {
namespace {

short poll_flags(pa_io_event_flags_t events) {
  return static_cast<short>(((events & PA_IO_EVENT_INPUT) != 0 ? POLLIN : 0) |
                            ((events & PA_IO_EVENT_OUTPUT) != 0 ? POLLOUT : 0) |
                            ((events & PA_IO_EVENT_HANGUP) != 0 ? POLLHUP : 0) |
                            ((events & PA_IO_EVENT_ERROR) != 0 ? POLLERR : 0));
}

// A descriptor that is no longer open counts as an error, so that its owner learns of it
// instead of the loop waking for it again and again.
pa_io_event_flags_t event_flags(short revents) {
  return static_cast<pa_io_event_flags_t>(
      ((revents & POLLIN) != 0 ? PA_IO_EVENT_INPUT : 0) |
      ((revents & POLLOUT) != 0 ? PA_IO_EVENT_OUTPUT : 0) |
      ((revents & POLLHUP) != 0 ? PA_IO_EVENT_HANGUP : 0) |
      ((revents & (POLLERR | POLLNVAL)) != 0 ? PA_IO_EVENT_ERROR : 0));
}

// libpulse hands timers to a loop other than its own as times of the wall clock; they are
// kept on the steady clock, so that a change of the system's time does not move them.
std::chrono::steady_clock::time_point steady_time_of(const timeval& when) {
  const auto wall = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(when.tv_sec) + std::chrono::microseconds(when.tv_usec)));
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             wall - std::chrono::system_clock::now());
}

// Takes the freed events out of `events`, then runs their destroy callbacks, which may add or
// free events themselves.
template <class Event>
void release(std::vector<std::unique_ptr<Event>>& events, pa_mainloop_api* api) {
  std::vector<std::unique_ptr<Event>> freed;
  for (auto& event : events) {
    if (event->freed) {
      freed.push_back(std::move(event));
    }
  }
  std::erase(events, nullptr);
  for (auto& event : freed) {
    if (event->destroy != nullptr) {
      event->destroy(api, event.get(), event->userdata);
    }
  }
}

template <class Event>
void destroy_all(std::vector<std::unique_ptr<Event>>& events, pa_mainloop_api* api) {
  for (auto& event : events) {
    if (event->destroy != nullptr) {
      event->destroy(api, event.get(), event->userdata);
    }
  }
  events.clear();
}

}  // namespace

// In the order of pa_mainloop_api's members.
PollLoop::PollLoop()
    : api_{this,
           &io_new,
           &io_enable,
           &io_free,
           &io_set_destroy,
           &time_new,
           &time_restart,
           &time_free,
           &time_set_destroy,
           &defer_new,
           &defer_enable,
           &defer_free,
           &defer_set_destroy,
           &quit} {}

PollLoop::~PollLoop() {
  destroy_all(io_events_, &api_);
  destroy_all(time_events_, &api_);
  destroy_all(defer_events_, &api_);
}

int PollLoop::iterate(std::chrono::microseconds timeout) {
  int handled = run_deferred();
  release_freed();
  if (descriptors_stale_) {
    rebuild_descriptors();
  }
  // At most an hour, so that the wait stays within what a timespec counts in nanoseconds.
  const std::chrono::nanoseconds limit =
      enabled_deferred_ > 0
          ? std::chrono::nanoseconds(0)
          : wait_limit(std::clamp(timeout, std::chrono::microseconds(0),
                                  std::chrono::microseconds(std::chrono::hours(1))));
  const timespec wait{static_cast<std::time_t>(limit.count() / 1'000'000'000),
                      static_cast<long>(limit.count() % 1'000'000'000)};
  int ready = ppoll(descriptors_.data(), descriptors_.size(), &wait, nullptr);
  if (ready < 0) {
    ready = 0;  // a signal, or nothing to learn from: the caller's deadline decides
  }
  handled += run_timers();
  if (ready > 0) {
    handled += run_io(ready);
  }
  release_freed();
  return handled;
}

int PollLoop::run_deferred() {
  int handled = 0;
  // Indexes, not iterators: a callback may add events.
  for (std::size_t i = 0; i < defer_events_.size() && enabled_deferred_ > 0; ++i) {
    pa_defer_event* event = defer_events_[i].get();
    if (event->enabled && !event->freed) {
      event->callback(&api_, event, event->userdata);
      ++handled;
    }
  }
  return handled;
}

int PollLoop::run_timers() {
  const auto now = Clock::now();
  int handled = 0;
  for (std::size_t i = 0; i < time_events_.size(); ++i) {
    pa_time_event* event = time_events_[i].get();
    if (event->enabled && !event->freed && event->due <= now) {
      event->enabled = false;
      event->callback(&api_, event, &event->when, event->userdata);
      ++handled;
    }
  }
  return handled;
}

int PollLoop::run_io(int ready) {
  int handled = 0;
  for (std::size_t i = 0; i < descriptors_.size() && ready > 0; ++i) {
    const short revents = descriptors_[i].revents;
    if (revents == 0) {
      continue;
    }
    --ready;
    descriptors_[i].revents = 0;
    pa_io_event* event = watched_[i];
    if (!event->freed) {
      event->callback(&api_, event, event->fd, event_flags(revents), event->userdata);
      ++handled;
    }
  }
  return handled;
}

std::chrono::nanoseconds PollLoop::wait_limit(std::chrono::nanoseconds limit) const {
  const auto now = Clock::now();
  for (const auto& event : time_events_) {
    if (event->enabled && !event->freed) {
      limit = std::min(
          limit, std::max(std::chrono::nanoseconds(event->due - now), std::chrono::nanoseconds(0)));
    }
  }
  return limit;
}

void PollLoop::rebuild_descriptors() {
  descriptors_.clear();
  watched_.clear();
  for (const auto& event : io_events_) {
    event->slot = static_cast<std::ptrdiff_t>(descriptors_.size());
    descriptors_.push_back(pollfd{event->fd, poll_flags(event->events), 0});
    watched_.push_back(event.get());
  }
  descriptors_stale_ = false;
}

void PollLoop::release_freed() {
  if (!events_freed_) {
    return;
  }
  events_freed_ = false;
  release(io_events_, &api_);
  release(time_events_, &api_);
  release(defer_events_, &api_);
}

pa_io_event* PollLoop::io_new(pa_mainloop_api* api, int fd, pa_io_event_flags_t events,
                              pa_io_event_cb_t callback, void* userdata) {
  PollLoop& loop = of(api);
  loop.io_events_.push_back(
      std::make_unique<pa_io_event>(pa_io_event{{&loop, callback, userdata}, fd, events}));
  loop.descriptors_stale_ = true;
  return loop.io_events_.back().get();
}

void PollLoop::io_enable(pa_io_event* event, pa_io_event_flags_t events) {
  event->events = events;
  if (event->slot >= 0 && !event->loop->descriptors_stale_) {
    event->loop->descriptors_[static_cast<std::size_t>(event->slot)].events = poll_flags(events);
  }
}

void PollLoop::io_free(pa_io_event* event) {
  event->freed = true;
  event->loop->descriptors_stale_ = true;
  event->loop->events_freed_ = true;
}

void PollLoop::io_set_destroy(pa_io_event* event, pa_io_event_destroy_cb_t callback) {
  event->destroy = callback;
}

pa_time_event* PollLoop::time_new(pa_mainloop_api* api, const timeval* when,
                                  pa_time_event_cb_t callback, void* userdata) {
  PollLoop& loop = of(api);
  loop.time_events_.push_back(
      std::make_unique<pa_time_event>(pa_time_event{{&loop, callback, userdata}}));
  pa_time_event* event = loop.time_events_.back().get();
  time_restart(event, when);
  return event;
}

void PollLoop::time_restart(pa_time_event* event, const timeval* when) {
  event->enabled = when != nullptr;
  if (when != nullptr) {
    event->when = *when;
    event->due = steady_time_of(*when);
  }
}

void PollLoop::time_free(pa_time_event* event) {
  event->freed = true;
  event->loop->events_freed_ = true;
}

void PollLoop::time_set_destroy(pa_time_event* event, pa_time_event_destroy_cb_t callback) {
  event->destroy = callback;
}

pa_defer_event* PollLoop::defer_new(pa_mainloop_api* api, pa_defer_event_cb_t callback,
                                    void* userdata) {
  PollLoop& loop = of(api);
  loop.defer_events_.push_back(
      std::make_unique<pa_defer_event>(pa_defer_event{{&loop, callback, userdata}}));
  ++loop.enabled_deferred_;
  return loop.defer_events_.back().get();
}

void PollLoop::defer_enable(pa_defer_event* event, int enabled) {
  if (event->freed || event->enabled == (enabled != 0)) {
    return;
  }
  event->enabled = enabled != 0;
  event->loop->enabled_deferred_ += event->enabled ? 1 : -1;
}

void PollLoop::defer_free(pa_defer_event* event) {
  defer_enable(event, 0);
  event->freed = true;
  event->loop->events_freed_ = true;
}

void PollLoop::defer_set_destroy(pa_defer_event* event, pa_defer_event_destroy_cb_t callback) {
  event->destroy = callback;
}

// The owner drives the loop one iteration at a time and decides itself when to stop.
void PollLoop::quit(pa_mainloop_api*, int) {}

}  // namespace wendrel::pulse
