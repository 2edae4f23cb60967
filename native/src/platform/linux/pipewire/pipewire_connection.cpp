#include "platform/linux/pipewire/pipewire_connection.h"

#include <pipewire/pipewire.h>
#include <spa/utils/result.h>

#include <cerrno>
#include <mutex>

#include "platform/linux/pipewire/pipewire_error.h"
#include "platform/linux/pipewire/pipewire_graph.h"

namespace wendrel::pipewire {
namespace {

// How long the daemon may take to answer before a step counts as failed.
constexpr std::chrono::seconds kAnswerTimeout{5};

// Whether the daemon's answer to the trip `done` tells that the trip `asked` was answered too:
// trips are numbered in the order they were sent, modulo the sequence's range.
bool answered(int done, int asked) {
  const auto ahead = static_cast<std::uint32_t>(SPA_RESULT_ASYNC_SEQ(done - asked));
  return ahead < SPA_ASYNC_SEQ_MASK / 2;
}

void initialize_library() {
  static std::once_flag initialized;
  std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

struct CoreListener {
  spa_hook hook{};
  pw_core_events events{};
};

Connection::Lock::Lock(const Connection& connection) : loop_(connection.loop_) {
  pw_thread_loop_lock(loop_);
}

Connection::Lock::~Lock() {
  pw_thread_loop_unlock(loop_);
}

Connection::Connection() = default;

platform::AudioResult<std::shared_ptr<Connection>> Connection::open() {
  initialize_library();
  std::shared_ptr<Connection> connection(new Connection());
  connection->loop_ = pw_thread_loop_new("wendrel-pipewire", nullptr);
  if (connection->loop_ == nullptr) {
    return failure(errno);
  }
  // The realtime configuration: the streams' process callbacks run on a data thread of
  // realtime priority where the system grants it.
  connection->context_ = pw_context_new(
      pw_thread_loop_get_loop(connection->loop_),
      pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", PW_KEY_APP_NAME, "Wendrel", nullptr),
      0);
  if (connection->context_ == nullptr) {
    return failure(errno);
  }
  if (pw_thread_loop_start(connection->loop_) < 0) {
    return failure(errno);
  }
  Lock lock(*connection);
  connection->core_ = pw_context_connect(connection->context_, nullptr, 0);
  if (connection->core_ == nullptr) {
    return failure(errno);
  }
  connection->core_listener_ = std::make_unique<CoreListener>();
  CoreListener& listener = *connection->core_listener_;
  listener.events.version = PW_VERSION_CORE_EVENTS;
  listener.events.error = &Connection::on_core_error;
  listener.events.done = &Connection::on_core_done;
  pw_core_add_listener(connection->core_, &listener.hook, &listener.events, connection.get());
  Connection* raw = connection.get();
  connection->graph_ = std::make_unique<Graph>(connection->core_, [raw] {
    for (const auto& [key, listener] : raw->graph_listeners_) {
      listener();
    }
    raw->wake();
  });
  if (auto synced = connection->round_trip(); !synced) {
    return unexpected(std::move(synced).error());
  }
  return connection;
}

Connection::~Connection() {
  if (loop_ == nullptr) {
    return;
  }
  {
    Lock lock(*this);
    graph_.reset();
    if (core_listener_) {
      spa_hook_remove(&core_listener_->hook);
    }
    if (core_ != nullptr) {
      pw_core_disconnect(core_);
    }
  }
  pw_thread_loop_stop(loop_);
  if (context_ != nullptr) {
    pw_context_destroy(context_);
  }
  pw_thread_loop_destroy(loop_);
}

platform::AudioError Connection::last_error() const {
  return error_ ? *error_ : platform::AudioError{error_text(EIO)};
}

platform::AudioStatus Connection::round_trip() {
  if (error_) {
    return unexpected(*error_);
  }
  const int sequence = pw_core_sync(core_, PW_ID_CORE, 0);
  if (sequence < 0) {
    return failure(sequence);
  }
  // Several callers may wait for trips of their own: the daemon answers them in order.
  if (!wait_until([this, sequence] { return last_done_ && answered(*last_done_, sequence); },
                  kAnswerTimeout)) {
    return error_ ? unexpected(*error_) : failure(ETIMEDOUT);
  }
  return {};
}

std::uint64_t Connection::add_graph_listener(std::function<void()> listener) {
  const std::uint64_t key = next_listener_key_++;
  graph_listeners_.emplace(key, std::move(listener));
  return key;
}

bool Connection::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline,
                          std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count());
  while (!done()) {
    if (error_ || pw_thread_loop_timed_wait_full(loop_, &deadline) != 0) {
      return done();
    }
  }
  return true;
}

void Connection::wake() const {
  pw_thread_loop_signal(loop_, false);
}

void Connection::on_core_error(void* self, std::uint32_t id, int, int result, const char* message) {
  auto& connection = *static_cast<Connection*>(self);
  // Errors of other objects (a link the daemon refused) belong to whoever made them. An object
  // that the daemon destroyed while a message to it was on its way (a stream whose sink went)
  // is reported on the core as unknown: the connection itself is sound.
  if (id != PW_ID_CORE || result == -ENOENT) {
    return;
  }
  connection.error_ = platform::AudioError{error_text(result, message != nullptr ? message : "")};
  connection.failed_.store(true, std::memory_order_release);
  connection.wake();
}

void Connection::on_core_done(void* self, std::uint32_t id, int seq) {
  auto& connection = *static_cast<Connection*>(self);
  if (id == PW_ID_CORE) {
    connection.last_done_ = seq;
    connection.wake();
  }
}

}  // namespace wendrel::pipewire
