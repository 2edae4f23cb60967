#include "platform/linux/quiet_fill.h"

#include <algorithm>

#include "platform/linux/stream_time.h"

namespace wendrel::pulse {
QuietFill::Arrival QuietFill::arrived(std::uint32_t key, std::size_t frames,
                                      Clock::time_point now) {
  Arrival arrival;
  if (filled_ > 0) {
    arrival.silence_before = static_cast<std::size_t>(owed(now));
    return_.reset();
    if (filled_while_playing_ > 0) {
      return_ = Return{key, now, last_chunk_, filled_while_playing_ + arrival.silence_before, 0};
    }
  }
  if (return_ && return_->key == key) {
    if (now - return_->at > kLatenessWindow) {
      return_.reset();
    } else {
      return_->received += frames;
      const std::uint64_t allowed = frames_over(now - return_->at) + return_->chunk + kEarlyFrames;
      if (return_->received > allowed) {
        arrival.dropped = static_cast<std::size_t>(
            std::min<std::uint64_t>({return_->received - allowed, return_->stood_in, frames}));
        return_->received -= arrival.dropped;
        return_->stood_in -= arrival.dropped;
        if (return_->stood_in == 0) {
          return_.reset();
        }
      }
    }
  }
  // Late audio first takes the place of the silence that is still to come before it.
  const std::size_t cancelled = std::min(arrival.silence_before, arrival.dropped);
  arrival.silence_before -= cancelled;
  arrival.dropped -= cancelled;
  if (last_arrival_ != now) {
    last_chunk_ = 0;
  }
  last_chunk_ += frames;
  last_arrival_ = now;
  filled_ = 0;
  filled_while_playing_ = 0;
  return arrival;
}

void QuietFill::filled(std::uint32_t frames, bool playing) {
  filled_ += frames;
  if (playing) {
    filled_while_playing_ += frames;
  }
}

std::uint64_t QuietFill::owed(Clock::time_point now) const {
  if (!last_arrival_) {
    return 0;
  }
  const std::uint64_t clock = frames_over(now - *last_arrival_);
  const std::uint64_t behind = clock > last_chunk_ ? clock - last_chunk_ : 0;
  return behind > filled_ ? behind - filled_ : 0;
}

std::uint32_t QuietFill::due(Clock::time_point now, bool playing) const {
  if (playing && last_arrival_ && now <= overdue_from()) {
    return 0;
  }
  const std::uint64_t silence = owed(now);
  if (silence < kMinPacketFrames) {
    return 0;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(silence, kMaxPacketFrames));
}

std::optional<QuietFill::Clock::time_point> QuietFill::next_due(bool playing) const {
  if (!last_arrival_) {
    return std::nullopt;
  }
  const auto packet = *last_arrival_ + time_of(last_chunk_ + filled_ + kMinPacketFrames);
  return playing ? std::max(packet, overdue_from() + std::chrono::microseconds(1)) : packet;
}

QuietFill::Clock::time_point QuietFill::overdue_from() const {
  return *last_arrival_ + time_of(last_chunk_) + kOverdue;
}

}  // namespace wendrel::pulse
