#pragma once

// One connection to the sound server with its own main loop, driven by the thread that owns it:
// nothing runs behind the owner's back, so the objects built on a connection need no locks.

#include <chrono>
#include <memory>

#include "platform/audio_error.h"

struct pa_context;
struct pa_operation;

namespace wendrel::pulse {

class PollLoop;

// How long a request to the server may take before it counts as failed with PA_ERR_TIMEOUT,
// so that a server that hangs cannot hold an audio thread for long.
inline constexpr std::chrono::milliseconds kServerTimeout{2000};

class Connection {
 public:
  // Connects to the server that the environment names (PULSE_SERVER, client.conf) or the
  // user's own, never starting one.
  static platform::AudioResult<std::shared_ptr<Connection>> open();

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  pa_context* context() const { return context_; }
  bool ready() const;
  // The error the connection last met; a connection that failed without one reports
  // PA_ERR_CONNECTIONTERMINATED.
  platform::AudioError last_error() const;

  // Waits at most `timeout` for something to happen and handles whatever did; 0 only handles
  // what is already there. Returns how many events were handled.
  int iterate(std::chrono::microseconds timeout);
  // Handles everything that has arrived, without waiting.
  void drain();

  // Handles events until `done()` holds, the connection fails or `limit` passes. Returns
  // whether `done()` held.
  template <class Done>
  bool run_until(Done&& done, std::chrono::milliseconds limit = kServerTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (!ready() || now >= deadline) {
        return false;
      }
      iterate(std::chrono::duration_cast<std::chrono::microseconds>(deadline - now));
    }
    return true;
  }

  // Waits for `operation` (which may be null: the request could not be sent) to finish, then
  // releases it. Failure: the connection's error, or PA_ERR_TIMEOUT.
  platform::AudioStatus complete(pa_operation* operation);

 private:
  Connection(std::unique_ptr<PollLoop> loop, pa_context* context);

  std::unique_ptr<PollLoop> loop_;
  pa_context* context_;
};

}  // namespace wendrel::pulse
