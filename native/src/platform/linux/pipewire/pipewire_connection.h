#pragma once

// One connection to the PipeWire daemon: a thread loop of its own that runs every event of the
// connection, the context and its core. Every call into libpipewire other than a stream's
// process callback and the calls made from inside it needs the thread loop's lock: Lock holds
// it for a scope. The connection fails for good once the core reports an error of its own (the
// daemon went away, it refused the client); every step then reports that error.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_error.h"

struct pw_context;
struct pw_core;
struct pw_thread_loop;

namespace wendrel::pipewire {

class Graph;

class Connection {
 public:
  // Connects and learns the graph as it is now. Failure: the daemon does not answer.
  static platform::AudioResult<std::shared_ptr<Connection>> open();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  class Lock {
   public:
    explicit Lock(const Connection& connection);
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock();

   private:
    pw_thread_loop* loop_;
  };

  pw_core* core() const { return core_; }
  // Whether the connection failed, without the lock: only the failure's text needs it.
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  pw_thread_loop* loop() const { return loop_; }
  // Everything below needs the lock.
  Graph& graph() const { return *graph_; }
  bool ready() const { return !error_; }
  platform::AudioError last_error() const;
  // Waits until the daemon has handled everything asked of it so far, and every event that
  // follows from it has been handled here.
  platform::AudioStatus round_trip();
  // Waits, the lock released meanwhile, until `done` holds, the connection fails or `timeout`
  // passes; whether `done` holds at the end.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Wakes every wait_until, after a callback on the loop changed what a waiter looks at.
  void wake() const;
  // `listener` is called on the loop after every change of the graph until it is removed by the
  // key this gives.
  std::uint64_t add_graph_listener(std::function<void()> listener);
  void remove_graph_listener(std::uint64_t key) { graph_listeners_.erase(key); }

 private:
  Connection();
  static void on_core_error(void* self, std::uint32_t id, int seq, int result, const char* message);
  static void on_core_done(void* self, std::uint32_t id, int seq);

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  std::unique_ptr<struct CoreListener> core_listener_;
  std::unique_ptr<Graph> graph_;
  std::optional<platform::AudioError> error_;
  std::atomic<bool> failed_{false};
  std::optional<int> last_done_;
  std::map<std::uint64_t, std::function<void()>> graph_listeners_;
  std::uint64_t next_listener_key_ = 0;
};

}  // namespace wendrel::pipewire
