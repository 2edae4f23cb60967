#pragma once

// A monitor recording as parec writes it: raw interleaved stereo 32-bit float at 48 kHz.

#include <cstddef>
#include <string>
#include <vector>

namespace wendrel::testing {

struct ToneMeasure {
  std::size_t frames = 0;
  double amplitude = 0.0;  // of the tone, left channel
  double residual = 0.0;   // RMS of what is not the tone, left channel
};

std::vector<float> read_recording(const std::string& path);

// The tone of `frequency` in the recording's left channel, from `skip_frames` on, over a
// whole number of its periods.
ToneMeasure measure_tone(const std::vector<float>& samples, double frequency,
                         std::size_t skip_frames);

struct ToneWindows {
  std::size_t windows = 0;
  std::size_t with_tone = 0;     // amplitude within 10 % of `amplitude`, little else in it
  std::size_t silent = 0;        // nothing in it
  std::size_t with_dropout = 0;  // neither, with a stretch of silence in it
};

// The recording cut into 10 ms windows (ten periods of a 1 kHz tone), each measured alone.
// A dropout of the sound server is silence: it leaves silent windows and spoils at most the
// windows where it begins and ends, each of which holds part of it. A window spoiled with no
// silence in it holds something else than the tone: another level, a second copy, noise.
ToneWindows tone_windows(const std::vector<float>& samples, double frequency, double amplitude,
                         std::size_t skip_frames);

}  // namespace wendrel::testing
