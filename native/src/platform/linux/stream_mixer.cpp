#include "platform/linux/stream_mixer.h"

#include <algorithm>
#include <limits>

#include "platform/linux/stream_time.h"

namespace wendrel::pulse {

void StreamMixer::add(std::uint32_t key) {
  if (Stream* stream = find(key)) {
    stream->retired = false;
    return;
  }
  Stream stream;
  stream.key = key;
  stream.ring.assign(2 * kMaxPendingFrames, 0.0f);
  streams_.push_back(std::move(stream));
}

void StreamMixer::retire(std::uint32_t key) {
  if (Stream* stream = find(key)) {
    stream->retired = true;
  }
  std::erase_if(streams_, [](const Stream& s) { return s.retired && s.frames == 0; });
}

bool StreamMixer::contains(std::uint32_t key) const {
  return std::any_of(streams_.begin(), streams_.end(),
                     [key](const Stream& s) { return s.key == key && !s.retired; });
}

void StreamMixer::make_room(Stream& stream, std::size_t frames) {
  if (stream.frames + frames > kMaxPendingFrames) {
    const std::size_t surplus = std::min(stream.frames + frames - kMaxPendingFrames, stream.frames);
    stream.head = (stream.head + surplus) % kMaxPendingFrames;
    stream.frames -= surplus;
  }
}

void StreamMixer::append(std::uint32_t key, std::span<const float> samples, Clock::time_point now) {
  Stream* stream = find(key);
  if (stream == nullptr) {
    return;
  }
  std::size_t frames = samples.size() / 2;
  if (frames > kMaxPendingFrames) {
    samples = samples.last(2 * kMaxPendingFrames);
    frames = kMaxPendingFrames;
  }
  make_room(*stream, frames);
  std::size_t tail = (stream->head + stream->frames) % kMaxPendingFrames;
  std::size_t copied = 0;
  while (copied < frames) {
    const std::size_t run = std::min(frames - copied, kMaxPendingFrames - tail);
    std::copy_n(samples.data() + 2 * copied, 2 * run, stream->ring.data() + 2 * tail);
    copied += run;
    tail = (tail + run) % kMaxPendingFrames;
  }
  stream->frames += frames;
  delivered(*stream, frames, now);
}

void StreamMixer::append_silence(std::uint32_t key, std::size_t frames, Clock::time_point now) {
  Stream* stream = find(key);
  if (stream == nullptr) {
    return;
  }
  frames = std::min(frames, kMaxPendingFrames);
  make_room(*stream, frames);
  std::size_t tail = (stream->head + stream->frames) % kMaxPendingFrames;
  std::size_t filled = 0;
  while (filled < frames) {
    const std::size_t run = std::min(frames - filled, kMaxPendingFrames - tail);
    std::fill_n(stream->ring.data() + 2 * tail, 2 * run, 0.0f);
    filled += run;
    tail = (tail + run) % kMaxPendingFrames;
  }
  stream->frames += frames;
  delivered(*stream, frames, now);
}

void StreamMixer::delivered(Stream& stream, std::size_t frames, Clock::time_point now) {
  if (stream.last_delivery != now) {
    stream.last_chunk = 0;
  }
  stream.last_chunk += frames;
  stream.last_delivery = now;
}

bool StreamMixer::holding_back(const Stream& stream, Clock::time_point now) {
  if (stream.retired || !stream.last_delivery) {
    return false;
  }
  return now - *stream.last_delivery <= time_of(stream.last_chunk) + kHoldBack;
}

std::uint32_t StreamMixer::ready_frames(Clock::time_point now) const {
  std::size_t ready = std::numeric_limits<std::size_t>::max();
  bool any = false;
  for (const Stream& stream : streams_) {
    if (stream.frames > 0) {
      ready = std::min(ready, stream.frames);
      any = true;
    } else if (holding_back(stream, now)) {
      return 0;
    }
  }
  return any ? static_cast<std::uint32_t>(ready) : 0;
}

bool StreamMixer::has_pending() const {
  return std::any_of(streams_.begin(), streams_.end(),
                     [](const Stream& s) { return s.frames > 0; });
}

void StreamMixer::take(std::uint32_t frames, std::vector<float>& out) {
  out.assign(2 * static_cast<std::size_t>(frames), 0.0f);
  for (Stream& stream : streams_) {
    const std::size_t count = std::min<std::size_t>(frames, stream.frames);
    std::size_t done = 0;
    while (done < count) {
      const std::size_t run = std::min(count - done, kMaxPendingFrames - stream.head);
      const float* source = stream.ring.data() + 2 * stream.head;
      float* target = out.data() + 2 * done;
      for (std::size_t i = 0; i < 2 * run; ++i) {
        target[i] += source[i];
      }
      done += run;
      stream.head = (stream.head + run) % kMaxPendingFrames;
    }
    stream.frames -= count;
  }
  std::erase_if(streams_, [](const Stream& s) { return s.retired && s.frames == 0; });
}

StreamMixer::Stream* StreamMixer::find(std::uint32_t key) {
  const auto found = std::find_if(streams_.begin(), streams_.end(),
                                  [key](const Stream& s) { return s.key == key; });
  return found == streams_.end() ? nullptr : &*found;
}

}  // namespace wendrel::pulse
