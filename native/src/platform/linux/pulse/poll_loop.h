#pragma once

// The main loop that libpulse runs a connection on, for a connection that one thread owns and
// drives. libpulse's own loop is built to be woken from other threads: every change to its
// events writes to a wake-up pipe and every iteration empties it, which costs an audio thread
// several system calls each period. Here nothing but the owner changes the events, and the
// owner never waits while it changes them, so no wake-up is needed: an iteration runs the
// deferred work, waits in one ppoll for the sockets or the next timer, and handles what came.

#include <poll.h>
#include <pulse/mainloop-api.h>

#include <chrono>
#include <memory>
#include <vector>

namespace wendrel::pulse {

class PollLoop {
 public:
  PollLoop();
  PollLoop(const PollLoop&) = delete;
  PollLoop& operator=(const PollLoop&) = delete;
  // Frees the events still registered, with their destroy callbacks.
  ~PollLoop();

  pa_mainloop_api* api() { return &api_; }

  // Runs the enabled deferred events, then waits at most `timeout` (none while deferred events
  // stay enabled) for the watched descriptors or the next timer, and runs the callbacks of
  // what happened. Returns how many callbacks ran.
  int iterate(std::chrono::microseconds timeout);

 private:
  using Clock = std::chrono::steady_clock;

  static pa_io_event* io_new(pa_mainloop_api* api, int fd, pa_io_event_flags_t events,
                             pa_io_event_cb_t callback, void* userdata);
  static void io_enable(pa_io_event* event, pa_io_event_flags_t events);
  static void io_free(pa_io_event* event);
  static void io_set_destroy(pa_io_event* event, pa_io_event_destroy_cb_t callback);
  static pa_time_event* time_new(pa_mainloop_api* api, const timeval* when,
                                 pa_time_event_cb_t callback, void* userdata);
  static void time_restart(pa_time_event* event, const timeval* when);
  static void time_free(pa_time_event* event);
  static void time_set_destroy(pa_time_event* event, pa_time_event_destroy_cb_t callback);
  static pa_defer_event* defer_new(pa_mainloop_api* api, pa_defer_event_cb_t callback,
                                   void* userdata);
  static void defer_enable(pa_defer_event* event, int enabled);
  static void defer_free(pa_defer_event* event);
  static void defer_set_destroy(pa_defer_event* event, pa_defer_event_destroy_cb_t callback);
  static void quit(pa_mainloop_api* api, int retval);

  static PollLoop& of(pa_mainloop_api* api) { return *static_cast<PollLoop*>(api->userdata); }

  int run_deferred();
  int run_timers();
  int run_io(int ready);
  // The time until the next enabled timer is due, at most `limit` and at least zero.
  std::chrono::nanoseconds wait_limit(std::chrono::nanoseconds limit) const;
  void rebuild_descriptors();
  // Destroys the events freed since the last time, once no callback is running.
  void release_freed();

  pa_mainloop_api api_{};
  std::vector<std::unique_ptr<pa_io_event>> io_events_;
  std::vector<std::unique_ptr<pa_time_event>> time_events_;
  std::vector<std::unique_ptr<pa_defer_event>> defer_events_;
  // What ppoll watches, and the event each entry belongs to.
  std::vector<pollfd> descriptors_;
  std::vector<pa_io_event*> watched_;
  bool descriptors_stale_ = true;
  bool events_freed_ = false;
  int enabled_deferred_ = 0;
};

}  // namespace wendrel::pulse
