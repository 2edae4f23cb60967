#include "audio/engine/delay_keeper.h"

#include <algorithm>
#include <cstdlib>

namespace wendrel {

DelayKeeper::DelayKeeper(std::uint32_t delay_frames, std::size_t device_buffer_frames,
                         std::size_t device_period_frames)
    : delay_frames_(delay_frames),
      device_buffer_frames_(device_buffer_frames),
      cushion_frames_(std::max(device_period_frames / 2, kLeastCushionFrames)),
      pending_silence_(delay_frames) {}

void DelayKeeper::follow_delay(std::uint32_t delay_frames) {
  if (delay_frames > delay_frames_) {
    pending_silence_ += delay_frames - delay_frames_;
  } else {
    pending_discard_ += delay_frames_ - delay_frames;
  }
  delay_frames_ = delay_frames;
}

DelayKeeper::Period DelayKeeper::plan(const Request& request) {
  const bool first_period = first_period_;
  first_period_ = false;
  if (awaiting_audio_) {
    // The first period is written before the device asks for anything, and the device begins
    // to play it at a moment of its own: audio already queued then waits for the first
    // request, whose moment is known.
    if (first_period || request.queued_frames == 0) {
      return Period{0, 0, 0, true};
    }
    const bool timed = request.timed && request.frames_since_newest_capture;
    // A request whose moment is not known is most often a late thread's: the next one tells.
    // A device that keeps off its rhythm (one that began to play late) plays the audio as it
    // comes.
    if (!timed && untimed_requests_ < kUntimedRequestsAwaited) {
      ++untimed_requests_;
      return Period{0, 0, 0, true};
    }
    awaiting_audio_ = false;
    untimed_requests_ = 0;
    off_requests_ = 0;
    if (timed) {
      place(behind_by(request));
      // Later packets may be larger (a busy capture reads several at once): the aim stays
      // where the stream's first audio set it.
      opening_push_frames_ = opening_push_frames_.value_or(request.opening_push_frames);
    }
  } else if (request.timed && request.frames_since_newest_capture && request.queued_frames > 0) {
    watch(request);
  }
  Period period;
  period.silence = std::min(request.free_frames, pending_silence_);
  period.needed = request.free_frames - period.silence;
  period.skip = std::min(period.needed, pending_discard_ + catch_up_);
  return period;
}

std::size_t DelayKeeper::played(const Period& period, std::size_t skipped, std::size_t popped) {
  const std::size_t for_delay = std::min(skipped, pending_discard_);
  pending_discard_ -= for_delay;
  const std::size_t for_catch_up = std::min(skipped - for_delay, catch_up_);
  catch_up_ -= for_catch_up;
  pending_silence_ -= period.silence;
  if (!period.awaiting_audio && popped < period.needed) {
    // The queue ran dry: what comes next is placed again, late audio skipped, and audio after
    // a silent source given its delay again. A catch-up still owed was owed by audio that is
    // gone.
    awaiting_audio_ = true;
    catch_up_ = 0;
  }
  return for_catch_up;
}

std::int64_t DelayKeeper::behind_by(const Request& request) const {
  const std::size_t buffered =
      device_buffer_frames_ > request.free_frames ? device_buffer_frames_ - request.free_frames : 0;
  const std::int64_t age =
      *request.frames_since_newest_capture +
      static_cast<std::int64_t>(request.queued_frames + buffered + pending_silence_) -
      static_cast<std::int64_t>(pending_discard_ + catch_up_);
  const auto aim = static_cast<std::int64_t>(
      delay_frames_ + device_buffer_frames_ +
      opening_push_frames_.value_or(request.opening_push_frames) + cushion_frames_);
  return age - aim;
}

void DelayKeeper::place(std::int64_t behind) {
  if (behind <= 0) {
    pending_silence_ += static_cast<std::size_t>(-behind);
    return;
  }
  const auto missed = static_cast<std::size_t>(behind);
  const std::size_t from_silence = std::min(missed, pending_silence_);
  pending_silence_ -= from_silence;
  // Late audio at the stream's start is where the output joins the run; later it is audio the
  // output fell behind by.
  (opening_push_frames_ ? catch_up_ : pending_discard_) += missed - from_silence;
}

void DelayKeeper::watch(const Request& request) {
  // While the capture is overdue (nothing new came for longer than a packet and the cushion),
  // the audio's age grows for want of audio, not because this output fell behind.
  const auto packet_and_cushion = static_cast<std::int64_t>(
      opening_push_frames_.value_or(request.opening_push_frames) + cushion_frames_);
  if (*request.frames_since_newest_capture > packet_and_cushion) {
    off_requests_ = 0;
    return;
  }
  const std::int64_t behind = behind_by(request);
  const bool off_aim = behind > kCatchUpThresholdFrames || behind < -kCatchUpThresholdFrames;
  if (!off_aim || (off_requests_ > 0 && (behind > 0) != (least_off_ > 0))) {
    off_requests_ = 0;
    if (!off_aim) {
      return;
    }
  }
  // The least of the requests in a row tells what the output is off by at least.
  least_off_ = off_requests_ == 0 || std::abs(behind) < std::abs(least_off_) ? behind : least_off_;
  if (++off_requests_ < kCatchUpRequests) {
    return;
  }
  off_requests_ = 0;
  if (least_off_ > 0) {
    // Never more than is queued beyond this request's need: what is not queued cannot be
    // behind.
    const std::size_t spare = request.queued_frames > request.free_frames
                                  ? request.queued_frames - request.free_frames
                                  : 0;
    catch_up_ += std::min(static_cast<std::size_t>(least_off_), spare);
  } else {
    // A little at a time: what an output is found ahead by while audio flows is the capture's
    // timeline settling, a few milliseconds; a larger figure is more likely a misreading.
    pending_silence_ += std::min(static_cast<std::size_t>(-least_off_), kMostSilenceAtOnce);
  }
}

}  // namespace wendrel
