#include "support/signals.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>

#include "support/shell_command.h"

namespace wendrel::real_audio {
namespace {

std::string made_with_sox(const std::string& name, const std::string& synth, int channels = 2) {
  const auto file = std::filesystem::temp_directory_path() / ("wendrel-signal-" + name + ".wav");
  if (!std::filesystem::exists(file)) {
    // Test processes running side by side may make the same signal at once.
    const auto partial = file.string() + "." + std::to_string(own_process_id()) + ".part.wav";
    if (run("sox -D -n -r 48000 -c " + std::to_string(channels) + " -e floating-point -b 32 " +
            shell_quoted(partial) + " synth " + synth + " >/dev/null 2>&1") != 0) {
      throw std::runtime_error("sox could not make " + name);
    }
    std::filesystem::rename(partial, file);
  }
  return file.string();
}

}  // namespace

std::string noise_file(double seconds, double amplitude) {
  const std::string synth_effect =
      std::to_string(seconds) + " whitenoise vol " + std::to_string(amplitude);
  return made_with_sox("noise-" + std::to_string(seconds) + "-" + std::to_string(amplitude),
                       synth_effect);
}

std::string surround_tone_file(double frequency, double seconds, double amplitude, int channel) {
  std::string remix = " remix";
  for (int i = 1; i <= 6; ++i) {
    remix += i == channel ? " 1" : " 0";
  }
  return made_with_sox("surround-tone-" + std::to_string(frequency) + "-" +
                           std::to_string(seconds) + "-" + std::to_string(amplitude) + "-" +
                           std::to_string(channel),
                       std::to_string(seconds) + " sine " + std::to_string(frequency) + " vol " +
                           std::to_string(amplitude) + remix,
                       6);
}

std::string tone_file(double frequency, double seconds, double amplitude) {
  const std::string synth_effect = std::to_string(seconds) + " sine " + std::to_string(frequency) +
                                   " vol " + std::to_string(amplitude);
  return made_with_sox("tone-" + std::to_string(frequency) + "-" + std::to_string(seconds) + "-" +
                           std::to_string(amplitude),
                       synth_effect);
}

std::vector<float> samples_of(const std::string& file) {
  const auto raw = std::filesystem::temp_directory_path() /
                   ("wendrel-samples-" + std::to_string(own_process_id()) + ".raw");
  if (run("sox " + shell_quoted(file) + " -t raw -e floating-point -b 32 " +
          shell_quoted(raw.string())) != 0) {
    throw std::runtime_error("sox could not read " + file);
  }
  std::vector<float> samples(std::filesystem::file_size(raw) / sizeof(float));
  std::ifstream stream(raw, std::ios::binary);
  stream.read(reinterpret_cast<char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
  std::filesystem::remove(raw);
  return samples;
}

double rms(std::span<const float> samples) {
  if (samples.empty()) {
    return 0.0;
  }
  double sum = 0.0;
  for (float x : samples) {
    sum += static_cast<double>(x) * x;
  }
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

double decibels(double ratio) {
  return 20.0 * std::log10(ratio);
}

std::optional<std::size_t> first_above(std::span<const float> samples, float threshold) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) > threshold) {
      return i;
    }
  }
  return std::nullopt;
}

long best_lag(std::span<const float> earlier, std::span<const float> later, std::size_t from,
              std::size_t window, long min_lag, long max_lag) {
  long best = min_lag;
  double best_score = -INFINITY;
  for (long lag = min_lag; lag <= max_lag; ++lag) {
    double score = 0.0;
    for (std::size_t t = from; t < from + window && t < earlier.size(); ++t) {
      const long j = static_cast<long>(t) + lag;
      if (j >= 0 && j < static_cast<long>(later.size())) {
        score += static_cast<double>(earlier[t]) * later[j];
      }
    }
    if (score > best_score) {
      best_score = score;
      best = lag;
    }
  }
  return best;
}

double tone_amplitude(std::span<const float> samples, double frequency) {
  // Goertzel over a Hann window: the one DFT bin of `frequency`, scaled to the sinusoid's
  // amplitude, with little leakage from tones far from it.
  if (samples.size() < 2) {
    return 0.0;
  }
  const double omega = 2.0 * std::numbers::pi * frequency / 48000.0;
  const double coefficient = 2.0 * std::cos(omega);
  const double n = static_cast<double>(samples.size());
  double previous = 0.0;
  double before_previous = 0.0;
  double weights = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double weight = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
    weights += weight;
    const double current = weight * samples[i] + coefficient * previous - before_previous;
    before_previous = previous;
    previous = current;
  }
  const double real = previous - before_previous * std::cos(omega);
  const double imaginary = before_previous * std::sin(omega);
  return 2.0 * std::sqrt(real * real + imaginary * imaginary) / weights;
}

}  // namespace wendrel::real_audio
