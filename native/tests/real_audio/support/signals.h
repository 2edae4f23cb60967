#pragma once

// Known signals for the player, made with sox, and the measurements made on recordings.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wendrel::real_audio {

// 48 kHz stereo float WAV files in the temporary directory, made once per name.
std::string noise_file(double seconds, double amplitude);
std::string tone_file(double frequency, double seconds, double amplitude);
// A 48 kHz 5.1 float WAV file (FL, FR, FC, LFE, RL, RR) with the tone on `channel` (1 to 6) alone.
std::string surround_tone_file(double frequency, double seconds, double amplitude, int channel);

// The interleaved samples of such a file.
std::vector<float> samples_of(const std::string& file);

double rms(std::span<const float> samples);
double decibels(double ratio);

// The first index whose magnitude is above `threshold`, if any.
std::optional<std::size_t> first_above(std::span<const float> samples, float threshold);

// The lag, in frames within [min_lag, max_lag], at which `later` best matches `earlier`, found by
// cross-correlation over `window` frames of `earlier` from `from`.
long best_lag(std::span<const float> earlier, std::span<const float> later, std::size_t from,
              std::size_t window, long min_lag, long max_lag);

// The amplitude of the sinusoid of `frequency` (Hz at 48 kHz) in `samples`.
double tone_amplitude(std::span<const float> samples, double frequency);

}  // namespace wendrel::real_audio
