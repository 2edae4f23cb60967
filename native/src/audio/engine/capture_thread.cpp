#include "audio/engine/capture_thread.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "audio/dsp/test_pulse.h"
#include "audio/engine/capture_timeline.h"
#include "audio/engine/constants.h"

namespace wendrel {
namespace {

float peak_of(std::span<const float> samples) {
  float peak = 0.0f;
  for (float sample : samples) {
    float magnitude = std::fabs(sample);
    if (magnitude > peak) {
      peak = magnitude;
    }
  }
  return peak;
}

// Levels the buffer and hands it to every output, in order, with the moment its last frame was
// captured, from which each output tells how long its audio waited.
void deliver(CaptureThreadContext& context, CaptureTimeline& timeline,
             std::span<const float> samples) {
  context.shared->capture_level.store(peak_of(samples), std::memory_order_relaxed);
  const auto captured = timeline.captured_at(context.platform.clock->now().time_since_epoch(),
                                             static_cast<std::uint32_t>(samples.size() / 2));
  for (CaptureOutput& output : context.outputs) {
    std::size_t dropped = output.queue->lock()->push(samples, captured);
    if (dropped > 0) {
      output.dropped->fetch_add(dropped);
    }
  }
}

void copy_samples(std::span<const std::byte> bytes, std::vector<float>& samples) {
  samples.resize(bytes.size() / sizeof(float));
  if (!bytes.empty()) {
    std::memcpy(samples.data(), bytes.data(), bytes.size());
  }
}

// Set-up and loop. Returns the failure text, or none when the run was stopped. Everything the
// capture holds is released when it returns.
std::optional<std::string> run_capture(CaptureThreadContext context) {
  platform::AudioSystem& audio = *context.platform.audio;
  EngineShared& shared = *context.shared;
  audio.prepare_thread();
  auto activated = audio.activate_process_loopback(context.app_pid);
  if (!activated) {
    return "Não foi possível capturar o app: " + activated.error().text;
  }
  platform::LoopbackCapture& capture = **activated;
  if (auto initialized = capture.initialize(); !initialized) {
    return "Falha ao iniciar a captura: " + initialized.error().text;
  }
  if (auto event = capture.set_event(); !event) {
    return event.error().text;
  }
  if (auto client = capture.create_capture_client(); !client) {
    return client.error().text;
  }
  if (auto started = capture.start(); !started) {
    return "Falha ao iniciar o stream de captura: " + started.error().text;
  }

  std::vector<std::byte> packet_bytes;
  packet_bytes.reserve(CAPTURE_BYTES_CAPACITY);
  std::vector<float> samples;
  samples.reserve(CAPTURE_SAMPLES_CAPACITY);
  std::vector<float> capture_fill;
  TestPulse pulse;
  CaptureTimeline timeline;
  std::uint64_t last_sync = shared.sync_requests.load();
  if (shared.stop.load()) {
    capture.stop();
    return std::nullopt;
  }
  for (;;) {
    std::uint64_t sync = shared.sync_requests.load();
    if (sync != last_sync) {
      pulse.arm();
      last_sync = sync;
    }
    auto next_frames = capture.next_packet_frames();
    if (!next_frames) {
      return next_frames.error().text;
    }
    if (*next_frames > 0) {
      packet_bytes.assign(std::size_t{*next_frames} * platform::kBytesPerFrame, std::byte{0});
      const std::size_t offered = packet_bytes.size() / platform::kBytesPerFrame;
      auto packet = capture.get_packet();
      if (!packet) {
        return packet.error().text;
      }
      const std::size_t frames = packet->frames;
      if (frames > offered) {
        (void)capture.release_packet(packet->frames);
        return "Wrong length of data, got " + std::to_string(offered) + ", expected at least " +
               std::to_string(frames);
      }
      const std::size_t byte_count = frames * platform::kBytesPerFrame;
      if (frames > 0) {
        if (packet->silent) {
          std::memset(packet_bytes.data(), 0, byte_count);
        } else {
          std::memcpy(packet_bytes.data(), packet->data, byte_count);
        }
      }
      if (auto released = capture.release_packet(packet->frames); !released) {
        return released.error().text;
      }
      copy_samples(std::span<const std::byte>(packet_bytes).first(byte_count), samples);
      pulse.mix_into(samples);
      deliver(context, timeline, samples);
    } else if (pulse.start_offset()) {
      std::size_t remaining = PULSE_FRAMES + *pulse.start_offset() - pulse.position();
      if (remaining > 0) {
        capture_fill.assign(2 * remaining, 0.0f);
        pulse.mix_into(capture_fill);
        deliver(context, timeline, capture_fill);
      }
    }
    capture.wait_for_event(std::chrono::milliseconds(EVENT_WAIT_MS));
    if (shared.stop.load()) {
      capture.stop();
      return std::nullopt;
    }
  }
}

}  // namespace

void capture_thread(CaptureThreadContext context) {
  std::shared_ptr<EngineShared> shared = context.shared;
  std::optional<std::string> failure;
  try {
    failure = run_capture(std::move(context));
  } catch (...) {
    failure = "A captura falhou inesperadamente.";
  }
  if (!failure) {
    return;
  }
  try {
    *shared->error.lock() = std::move(*failure);
  } catch (const LockPoisoned&) {
    return;
  }
  shared->stop.store(true);
  shared->running.store(false);
}

}  // namespace wendrel
