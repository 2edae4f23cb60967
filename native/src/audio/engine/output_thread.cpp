#include "audio/engine/output_thread.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "audio/dsp/gain.h"
#include "audio/engine/constants.h"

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

// The time that `frames` of the engine's rate take to play.
platform::Clock::duration time_of(std::size_t frames) {
  return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::microseconds(
      static_cast<std::int64_t>(frames) * 1000 / static_cast<std::int64_t>(FRAMES_PER_MS)));
}

// Frames of the engine's rate in `elapsed`, rounded towards zero; negative for a negative time.
std::int64_t frames_in(platform::Clock::duration elapsed) {
  return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() *
         static_cast<std::int64_t>(FRAMES_PER_MS) / 1000;
}

// Every output's first audio is played this much later still, so that no output's device asks
// for the next audio right when it comes: each then has at least this much time for the capture
// to be late before its queue runs short, at the cost of as much latency.
constexpr std::size_t FIRST_AUDIO_CUSHION_FRAMES = 2 * FRAMES_PER_MS;
// How much later than its free space says a device may ask and still count as asking on its
// rhythm: the thread's own lateness on a busy machine.
constexpr std::uint32_t ON_RHYTHM_SLACK_MS = 10;

// Audio that comes into the queue after the stream start reaches the output at its device's
// next request, which may come at any moment of a device period later; the capture hands the
// same audio to every output at once. So that outputs at equal delays play it at the same
// moment, each plays it one device buffer after it arrived: as much of this request's free space
// as the audio had not yet waited when the device asked goes before it as silence, and an output
// that comes later than that skips what it missed, from its pending delay silence first.
void place_first_audio(std::optional<std::chrono::nanoseconds> arrived_at,
                       platform::Clock::time_point requested_at, std::size_t free_frames,
                       std::size_t& pending_silence, std::size_t& pending_discard) {
  if (!arrived_at) {
    return;  // not pushed by the capture: nothing to be in step with
  }
  const std::int64_t lead = static_cast<std::int64_t>(free_frames + FIRST_AUDIO_CUSHION_FRAMES) +
                            frames_in(*arrived_at - requested_at.time_since_epoch());
  if (lead >= 0) {
    pending_silence += static_cast<std::size_t>(lead);
    return;
  }
  const auto missed = static_cast<std::size_t>(-lead);
  const std::size_t from_silence = std::min(missed, pending_silence);
  pending_silence -= from_silence;
  pending_discard += missed - from_silence;
}

// The streaming part of an attempt, from the successful start on.
std::optional<AttemptFailure> stream(OutputThreadContext& context, platform::RenderStream& device) {
  platform::Clock& clock = *context.platform.clock;
  std::uint32_t delay_frames =
      std::min(context.delay_ms->load(std::memory_order_relaxed), MAX_DELAY_MS) * FRAMES_PER_MS;
  const auto stream_start = clock.now();
  auto last_write = stream_start;
  // When the device asked for the last period: a busy machine may wake the thread well after
  // that, but the free space tells how long the device played since it last asked (or since the
  // start, whose period nobody asked for), and the thread is woken on time most of the time.
  std::optional<platform::Clock::time_point> requested_at;
  bool first_period = true;
  std::vector<float> period;
  std::vector<std::byte> bytes;
  if (stop_requested(context)) {
    device.stop();
    return std::nullopt;
  }
  std::size_t pending_silence = delay_frames;
  std::size_t pending_discard = 0;
  // The delay is owed from the first audio that reaches the queue after the stream start, not
  // from the start itself: the capture may deliver its first audio late, and silence written
  // before that would come off the delay. Until then the periods are zeros.
  bool awaiting_audio = true;
  for (;;) {
    std::uint32_t target =
        std::min(context.delay_ms->load(std::memory_order_relaxed), MAX_DELAY_MS) * FRAMES_PER_MS;
    if (target > delay_frames) {
      pending_silence += target - delay_frames;
    } else {
      pending_discard += delay_frames - target;
    }
    delay_frames = target;

    auto free = device.free_frames();
    if (!free) {
      return AttemptFailure{free.error().text};
    }
    const std::size_t frames = *free;
    if (frames > 0) {
      // Only a device that asks on the rhythm at which it plays is known to play what is written
      // a buffer after it asked; one that began to play late (on PipeWire, a stream that the
      // session manager linked late) plays the first audio at once.
      // Its first request comes about a period after the start, at a moment of the period that
      // its own clock sets.
      const auto now = clock.now();
      const auto expected = requested_at.value_or(stream_start) + time_of(frames);
      const bool on_rhythm = now <= expected + milliseconds(ON_RHYTHM_SLACK_MS);
      const auto asked_at = on_rhythm && requested_at ? std::min(now, expected) : now;
      if (!first_period) {
        requested_at = asked_at;
      }
      period.assign(2 * frames, 0.0f);
      // The first period is written before the device asks for anything, and the device begins
      // to play it at a moment of its own period: audio already queued then waits for the first
      // request, whose moment is known.
      if (awaiting_audio && !first_period) {
        std::optional<std::chrono::nanoseconds> arrived_at;
        {
          auto queue = context.queue->lock();
          awaiting_audio = queue->size() == 0;
          arrived_at = queue->arrived_at();
        }
        if (!awaiting_audio && on_rhythm) {
          place_first_audio(arrived_at, asked_at, frames, pending_silence, pending_discard);
        }
      }
      // Until the first audio is taken, the periods are zeros that count as short of audio.
      const std::size_t silence = awaiting_audio ? 0 : std::min(frames, pending_silence);
      const std::size_t needed = awaiting_audio ? 0 : frames - silence;
      if (pending_discard > 0) {
        std::size_t skip = std::min(needed, pending_discard);
        std::size_t removed = context.queue->lock()->discard_front(2 * skip);
        pending_discard -= removed / 2;
      }
      std::size_t popped =
          context.queue->lock()->pop_into(needed, std::span<float>(period).subspan(2 * silence));
      if (awaiting_audio || popped < 2 * needed) {
        context.underruns->fetch_add(1);
      }
      float peak = apply_gain(period, context.volume->load(std::memory_order_relaxed), bytes);
      context.level->store(peak, std::memory_order_relaxed);
      if (auto written = device.write(bytes); !written) {
        return AttemptFailure{output_write_error(written.error())};
      }
      last_write = clock.now();
      pending_silence -= silence;
    }
    if (clock.now() - last_write > milliseconds(STALL_TIMEOUT_MS)) {
      return AttemptFailure{"A saída parou de responder."};
    }
    first_period = false;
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
  return stream(context, stream_device);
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
