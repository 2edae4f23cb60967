#include "audio/engine/output_thread.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "audio/dsp/gain.h"
#include "audio/engine/constants.h"
#include "audio/engine/delay_keeper.h"
#include "audio/engine/request_clock.h"

namespace wendrel {
namespace {

using std::chrono::milliseconds;

constexpr const char* RECONNECTING_SUFFIX = " Tentando reconectar…";
constexpr const char* CRASH_TEXT = "A saída falhou inesperadamente.";

// How one attempt ended: the run's stop (the stream was stopped and released), or a failure
// with its text.
struct AttemptFailure {
  std::string text;
};

std::string output_start_error(const platform::AudioError& error) {
  return "Falha ao iniciar a saída: " + error.text;
}

std::string output_write_error(const platform::AudioError& error) {
  return "Falha ao escrever na saída: " + error.text;
}

bool stop_requested(const OutputThreadContext& context) {
  return context.shared->stop.load(std::memory_order_relaxed);
}

// Frames of the engine's rate in `elapsed`, rounded towards zero; negative for a negative time.
std::int64_t frames_in(std::chrono::nanoseconds elapsed) {
  return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() *
         static_cast<std::int64_t>(FRAMES_PER_MS) / 1000;
}

std::uint32_t delay_frames_of(const OutputThreadContext& context) {
  return std::min(context.delay_ms->load(std::memory_order_relaxed), MAX_DELAY_MS) * FRAMES_PER_MS;
}

// The streaming part of an attempt, from the successful start on.
std::optional<AttemptFailure> stream(OutputThreadContext& context, platform::RenderStream& device,
                                     platform::ReferenceTime device_period) {
  platform::Clock& clock = *context.platform.clock;
  const std::uint32_t delay_frames = delay_frames_of(context);
  const auto stream_start = clock.now();
  auto last_write = stream_start;
  RequestClock requests(stream_start);
  std::optional<DelayKeeper> keeper;
  std::vector<float> period;
  std::vector<std::byte> bytes;
  if (stop_requested(context)) {
    device.stop();
    return std::nullopt;
  }
  for (;;) {
    auto free = device.free_frames();
    if (!free) {
      return AttemptFailure{free.error().text};
    }
    const std::size_t frames = *free;
    if (frames > 0) {
      // The first period's free space is the device's whole buffer; the delay is owed from the
      // first audio that reaches the queue after the stream start.
      const bool first_period = !keeper;
      if (first_period) {
        keeper.emplace(delay_frames, frames, static_cast<std::size_t>(frames_in(device_period)));
      }
      keeper->follow_delay(delay_frames_of(context));
      const RequestClock::Request request = requests.next(clock.now(), frames, first_period);
      DelayKeeper::Request asked;
      asked.free_frames = frames;
      asked.timed = request.timed && !first_period;
      {
        auto queue = context.queue->lock();
        asked.queued_frames = queue->size() / 2;
        if (auto arrivals = queue->arrivals()) {
          asked.frames_since_newest_capture =
              frames_in(request.at.time_since_epoch() - arrivals->newest);
          asked.opening_push_frames = arrivals->opening_frames;
        }
      }
      const DelayKeeper::Period plan = keeper->plan(asked);
      period.assign(2 * frames, 0.0f);
      std::size_t skipped = 0;
      if (plan.skip > 0) {
        skipped = context.queue->lock()->discard_front(2 * plan.skip) / 2;
      }
      std::size_t popped = context.queue->lock()->pop_into(
          plan.needed, std::span<float>(period).subspan(2 * plan.silence));
      if (plan.awaiting_audio || popped < 2 * plan.needed) {
        context.underruns->fetch_add(1);
      }
      if (std::size_t caught_up = keeper->played(plan, skipped, popped / 2); caught_up > 0) {
        context.dropped->fetch_add(2 * caught_up);
      }
      float peak = apply_gain(period, context.volume->load(std::memory_order_relaxed), bytes);
      context.level->store(peak, std::memory_order_relaxed);
      if (auto written = device.write(bytes); !written) {
        return AttemptFailure{output_write_error(written.error())};
      }
      last_write = clock.now();
    }
    if (clock.now() - last_write > milliseconds(STALL_TIMEOUT_MS)) {
      return AttemptFailure{"A saída parou de responder."};
    }
    device.wait_for_event(milliseconds(EVENT_WAIT_MS));
    if (stop_requested(context)) {
      device.stop();
      return std::nullopt;
    }
  }
}

// One attempt: open, start and stream. Everything it obtained is released when it returns,
// stream first, then the endpoint, then the enumerator.
std::optional<AttemptFailure> attempt(OutputThreadContext& context, std::uint32_t attempt_number,
                                      bool& started) {
  platform::AudioSystem& audio = *context.platform.audio;
  audio.prepare_thread();
  auto enumerator = audio.create_enumerator();
  if (!enumerator) {
    return AttemptFailure{enumerator.error().text};
  }
  auto endpoint = (*enumerator)->find_active_endpoint(context.device_id);
  if (!endpoint) {
    return AttemptFailure{endpoint.error().text};
  }
  if (!*endpoint) {
    return AttemptFailure{"Dispositivo de saída não encontrado. Ele foi desconectado?"};
  }
  auto device = (*endpoint)->activate();
  if (!device) {
    return AttemptFailure{device.error().text};
  }
  platform::RenderStream& stream_device = **device;
  auto period = stream_device.minimum_device_period();
  if (!period) {
    return AttemptFailure{period.error().text};
  }
  if (auto initialized = stream_device.initialize(*period); !initialized) {
    return AttemptFailure{"Falha ao abrir a saída: " + initialized.error().text};
  }
  if (auto event = stream_device.set_event(); !event) {
    return AttemptFailure{event.error().text};
  }
  if (auto client = stream_device.create_render_client(); !client) {
    return AttemptFailure{client.error().text};
  }
  context.queue->lock()->clear();
  if (auto start = stream_device.start(); !start) {
    return AttemptFailure{output_start_error(start.error())};
  }
  started = true;
  if (attempt_number >= 2) {
    context.reconnects->fetch_add(1);
  }
  context.error->lock()->reset();
  return stream(context, stream_device, *period);
}

// Runs the attempts with their waits; returns when the run stops. A crash inside an attempt is
// that attempt's failure; a crash here, in the recovery, escapes to the caller.
void run_output(OutputThreadContext context) {
  if (stop_requested(context)) {
    return;
  }
  platform::Clock& clock = *context.platform.clock;
  std::uint32_t attempt_number = 0;
  std::uint32_t backoff_ms = RETRY_DELAY_MS;
  for (;;) {
    if (attempt_number < std::numeric_limits<std::uint32_t>::max()) {
      ++attempt_number;
    }
    bool started = false;
    std::optional<AttemptFailure> failure;
    try {
      failure = attempt(context, attempt_number, started);
    } catch (...) {
      failure = AttemptFailure{CRASH_TEXT};
    }
    if (!failure || stop_requested(context)) {
      return;
    }
    *context.error->lock() = failure->text + RECONNECTING_SUFFIX;
    context.level->store(0.0f, std::memory_order_relaxed);
    std::uint32_t wait_ms;
    if (started) {
      wait_ms = RETRY_DELAY_MS;
      backoff_ms = RETRY_DELAY_MS;
    } else {
      backoff_ms = std::min(2 * backoff_ms, MAX_RETRY_DELAY_MS);
      wait_ms = backoff_ms;
    }
    while (wait_ms > 0) {
      if (stop_requested(context)) {
        return;
      }
      std::uint32_t slice = std::min(wait_ms, SLEEP_SLICE_MS);
      clock.sleep_for(milliseconds(slice));
      wait_ms -= slice;
    }
    if (stop_requested(context)) {
      return;
    }
  }
}

}  // namespace

void output_thread(OutputThreadContext context, std::shared_ptr<TextSlot> crash_error) {
  try {
    run_output(std::move(context));
  } catch (...) {
    try {
      *crash_error->lock() = CRASH_TEXT;
    } catch (...) {
      // The slot's lock is lost too: the output ends without a text.
    }
  }
}

}  // namespace wendrel
