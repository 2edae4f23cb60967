/*
 * Wraps one libpulse context on a private PollLoop. open connects without spawning a server and
 * spins the loop until the context is ready or has failed. Later requests are waited on through
 * complete, which spins run_until on the same loop. Each wait is bounded by kServerTimeout.
 */
#include "platform/linux/pulse/pulse_connection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>

#include "platform/linux/pulse/poll_loop.h"
#include "platform/linux/pulse/pulse_error.h"

namespace wendrel::pulse {

platform::AudioResult<std::shared_ptr<Connection>> Connection::open() {
  auto loop = std::make_unique<PollLoop>();
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Wendrel");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.wendrel.app");
  pa_context* context = pa_context_new_with_proplist(loop->api(), "Wendrel", properties);
  pa_proplist_free(properties);
  if (context == nullptr) {
    return failure(PA_ERR_INTERNAL);
  }
  // The connection takes ownership before connecting, so each failure below disconnects and unrefs
  // the context through the destructor.
  std::shared_ptr<Connection> connection(new Connection(std::move(loop), context));
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return failure(pa_context_errno(context));
  }
  const auto settled = [context] {
    const pa_context_state_t state = pa_context_get_state(context);
    // The wait stops on ready or on any failed or terminated state; the connecting states keep the
    // loop running.
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  };
  const auto deadline = std::chrono::steady_clock::now() + kServerTimeout;
  while (!settled()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return failure(PA_ERR_TIMEOUT);
    }
    connection->iterate(std::chrono::duration_cast<std::chrono::microseconds>(deadline - now));
  }
  if (!connection->ready()) {
    return unexpected(connection->last_error());
  }
  return connection;
}

Connection::Connection(std::unique_ptr<PollLoop> loop, pa_context* context)
    : loop_(std::move(loop)), context_(context) {}

Connection::~Connection() {
  pa_context_disconnect(context_);
  pa_context_unref(context_);
}

bool Connection::ready() const {
  return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

platform::AudioError Connection::last_error() const {
  const int code = pa_context_errno(context_);
  // A context that went down without recording a code must still read as a failure.
  if (code == PA_OK && !ready()) {
    return error(PA_ERR_CONNECTIONTERMINATED);
  }
  return error(code);
}

int Connection::iterate(std::chrono::microseconds timeout) {
  return loop_->iterate(timeout);
}

void Connection::drain() {
  // One pass reads one message per source; a busy server may have sent many.
  for (int pass = 0; pass < 10'000 && iterate(std::chrono::microseconds(0)) > 0; ++pass) {
  }
}

platform::AudioStatus Connection::complete(pa_operation* operation) {
  if (operation == nullptr) {
    return unexpected(last_error());
  }
  const bool done =
      run_until([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
  const bool finished = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  if (!done) {
    // The operation is cancelled so its callback cannot run later against caller data that may be
    // gone.
    pa_operation_cancel(operation);
  }
  pa_operation_unref(operation);
  if (finished) {
    return {};
  }
  // A connection that is still ready means the wait ran out of time; otherwise the connection's
  // failure is the cause.
  if (ready()) {
    return failure(PA_ERR_TIMEOUT);
  }
  return unexpected(last_error());
}

}  // namespace wendrel::pulse
