#include "platform/linux/pulse/poll_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <vector>

namespace wendrel::pulse {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both ends of a socket pair, closed at the end of the test.
struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends.data()), 0); }
  ~SocketPair() {
    for (int end : ends) {
      if (end >= 0) {
        close(end);
      }
    }
  }
  void send_byte() const { ASSERT_EQ(write(ends[1], "x", 1), 1); }
  void close_peer() {
    close(ends[1]);
    ends[1] = -1;
  }
  std::array<int, 2> ends{-1, -1};
};

// What the callbacks saw, in the order they ran.
struct Seen {
  std::vector<pa_io_event_flags_t> io;
  int timers = 0;
  int deferred = 0;
  int destroyed = 0;
};

void on_io(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t events, void* seen) {
  char byte;
  while (read(fd, &byte, 1) == 1) {
  }
  static_cast<Seen*>(seen)->io.push_back(events);
}

void on_timer(pa_mainloop_api*, pa_time_event*, const timeval*, void* seen) {
  ++static_cast<Seen*>(seen)->timers;
}

void on_deferred(pa_mainloop_api*, pa_defer_event*, void* seen) {
  ++static_cast<Seen*>(seen)->deferred;
}

timeval wall_clock_in(std::chrono::microseconds from_now) {
  timeval now{};
  gettimeofday(&now, nullptr);
  const auto total =
      std::chrono::seconds(now.tv_sec) + std::chrono::microseconds(now.tv_usec) + from_now;
  return {static_cast<time_t>(total.count() / 1'000'000),
          static_cast<suseconds_t>(total.count() % 1'000'000)};
}

// Iterates until `done` holds or `limit` passes; returns how long it took.
template <class Done>
Clock::duration iterate_until(PollLoop& loop, Done done, Clock::duration limit = 5s) {
  const auto start = Clock::now();
  while (!done() && Clock::now() - start < limit) {
    loop.iterate(std::chrono::duration_cast<std::chrono::microseconds>(limit));
  }
  return Clock::now() - start;
}

TEST(PollLoop, ATimerFiresAtItsTimeOnceAndARestartMovesIt) {
  PollLoop loop;
  pa_mainloop_api* api = loop.api();
  Seen seen;
  const auto start = Clock::now();
  const timeval due = wall_clock_in(40ms);
  pa_time_event* timer = api->time_new(api, &due, &on_timer, &seen);

  iterate_until(loop, [&] { return seen.timers > 0; });
  EXPECT_EQ(seen.timers, 1);
  EXPECT_GE(Clock::now() - start, 39ms) << "not before its time";
  loop.iterate(20ms);
  EXPECT_EQ(seen.timers, 1) << "a timer that fired stays off until restarted";

  const timeval later = wall_clock_in(30ms);
  api->time_restart(timer, &later);
  EXPECT_GE(iterate_until(loop, [&] { return seen.timers > 1; }), 29ms);
  EXPECT_EQ(seen.timers, 2);

  api->time_restart(timer, nullptr);
  loop.iterate(50ms);
  EXPECT_EQ(seen.timers, 2) << "a timer restarted without a time is off";
  api->time_free(timer);
}

TEST(PollLoop, ATimerFreedBeforeItsTimeNeverFires) {
  PollLoop loop;
  pa_mainloop_api* api = loop.api();
  Seen seen;
  const timeval due = wall_clock_in(10ms);
  api->time_free(api->time_new(api, &due, &on_timer, &seen));
  loop.iterate(40ms);
  EXPECT_EQ(seen.timers, 0);
}

TEST(PollLoop, AnIoEventReportsWhatHappenedOnlyWhileEnabled) {
  PollLoop loop;
  pa_mainloop_api* api = loop.api();
  SocketPair sockets;
  Seen seen;
  pa_io_event* watch = api->io_new(api, sockets.ends[0], PA_IO_EVENT_INPUT, &on_io, &seen);

  EXPECT_EQ(loop.iterate(0us), 0);
  sockets.send_byte();
  iterate_until(loop, [&] { return !seen.io.empty(); });
  ASSERT_EQ(seen.io.size(), 1u);
  EXPECT_EQ(seen.io[0], PA_IO_EVENT_INPUT);

  api->io_enable(watch, PA_IO_EVENT_NULL);
  sockets.send_byte();
  loop.iterate(30ms);
  EXPECT_EQ(seen.io.size(), 1u) << "disabled";

  api->io_enable(watch, PA_IO_EVENT_INPUT);
  iterate_until(loop, [&] { return seen.io.size() > 1; });
  EXPECT_EQ(seen.io.size(), 2u) << "what came while disabled is reported once enabled again";
  api->io_free(watch);
}

TEST(PollLoop, APeerThatHangsUpIsReportedAsAHangup) {
  PollLoop loop;
  pa_mainloop_api* api = loop.api();
  SocketPair sockets;
  Seen seen;
  api->io_new(api, sockets.ends[0], PA_IO_EVENT_INPUT, &on_io, &seen);
  sockets.close_peer();
  iterate_until(loop, [&] { return !seen.io.empty(); });
  ASSERT_FALSE(seen.io.empty());
  EXPECT_NE(seen.io[0] & PA_IO_EVENT_HANGUP, 0);
}

TEST(PollLoop, AnEnabledDeferredEventRunsEachIterationWithoutWaiting) {
  PollLoop loop;
  pa_mainloop_api* api = loop.api();
  Seen seen;
  pa_defer_event* deferred = api->defer_new(api, &on_deferred, &seen);

  const auto start = Clock::now();
  loop.iterate(5s);
  loop.iterate(5s);
  EXPECT_LT(Clock::now() - start, 2s) << "an enabled deferred event keeps the loop from waiting";
  EXPECT_EQ(seen.deferred, 2);

  api->defer_enable(deferred, 0);
  const auto waited_from = Clock::now();
  loop.iterate(30ms);
  EXPECT_GE(Clock::now() - waited_from, 29ms);
  EXPECT_EQ(seen.deferred, 2);
  api->defer_free(deferred);
}

// The work libpulse defers from inside a callback (a reply to send) must not wait for the next
// event from outside.
TEST(PollLoop, ADeferredEventEnabledFromACallbackRunsWithoutWaiting) {
  PollLoop loop;
  pa_mainloop_api* api = loop.api();
  SocketPair sockets;
  struct Chain {
    Seen seen;
    pa_defer_event* deferred = nullptr;
  } chain;
  chain.deferred = api->defer_new(api, &on_deferred, &chain.seen);
  api->defer_enable(chain.deferred, 0);
  api->io_new(
      api, sockets.ends[0], PA_IO_EVENT_INPUT,
      [](pa_mainloop_api* api, pa_io_event* event, int fd, pa_io_event_flags_t flags, void* data) {
        auto& chain = *static_cast<Chain*>(data);
        on_io(api, event, fd, flags, &chain.seen);
        api->defer_enable(chain.deferred, 1);
      },
      &chain);
  sockets.send_byte();
  iterate_until(loop, [&] { return !chain.seen.io.empty(); });

  const auto start = Clock::now();
  loop.iterate(5s);
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(chain.seen.deferred, 1);
}

// libpulse frees events from inside callbacks, its own and others; each is destroyed once,
// after the callbacks of that iteration.
TEST(PollLoop, EventsFreedInACallbackAreDestroyedOnceAndNotRunAgain) {
  SocketPair sockets;
  struct Freeing {
    Seen seen;
    pa_io_event* self = nullptr;
    pa_defer_event* other = nullptr;
  } freeing;
  {
    PollLoop loop;
    pa_mainloop_api* api = loop.api();
    freeing.other = api->defer_new(api, &on_deferred, &freeing.seen);
    api->defer_enable(freeing.other, 0);
    api->defer_set_destroy(freeing.other, [](pa_mainloop_api*, pa_defer_event*, void* seen) {
      ++static_cast<Seen*>(seen)->destroyed;
    });
    freeing.self = api->io_new(
        api, sockets.ends[0], PA_IO_EVENT_INPUT,
        [](pa_mainloop_api* api, pa_io_event* event, int fd, pa_io_event_flags_t flags,
           void* data) {
          auto& freeing = *static_cast<Freeing*>(data);
          on_io(api, event, fd, flags, &freeing.seen);
          api->defer_enable(freeing.other, 1);
          api->defer_free(freeing.other);
          api->io_free(event);
        },
        &freeing);
    api->io_set_destroy(freeing.self, [](pa_mainloop_api*, pa_io_event*, void* data) {
      ++static_cast<Freeing*>(data)->seen.destroyed;
    });
    sockets.send_byte();
    iterate_until(loop, [&] { return !freeing.seen.io.empty(); });
    EXPECT_EQ(freeing.seen.destroyed, 2);
    sockets.send_byte();
    loop.iterate(30ms);
    EXPECT_EQ(freeing.seen.io.size(), 1u);
    EXPECT_EQ(freeing.seen.deferred, 0) << "a freed deferred event does not run";
  }
  EXPECT_EQ(freeing.seen.destroyed, 2) << "not destroyed again with the loop";
}

TEST(PollLoop, TheEventsLeftAreDestroyedWithTheLoop) {
  SocketPair sockets;
  Seen seen;
  const auto count = [](pa_mainloop_api*, auto*, void* seen) {
    ++static_cast<Seen*>(seen)->destroyed;
  };
  {
    PollLoop loop;
    pa_mainloop_api* api = loop.api();
    api->io_set_destroy(api->io_new(api, sockets.ends[0], PA_IO_EVENT_INPUT, &on_io, &seen), count);
    api->time_set_destroy(api->time_new(api, nullptr, &on_timer, &seen), count);
    api->defer_set_destroy(api->defer_new(api, &on_deferred, &seen), count);
  }
  EXPECT_EQ(seen.destroyed, 3);
}

}  // namespace
}  // namespace wendrel::pulse
