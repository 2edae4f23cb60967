#include "recording.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numbers>

namespace wendrel::testing {

std::vector<float> read_recording(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

ToneMeasure measure_tone(const std::vector<float>& samples, double frequency,
                         std::size_t skip_frames) {
  constexpr double kRate = 48'000.0;
  const std::size_t available =
      samples.size() / 2 > skip_frames ? samples.size() / 2 - skip_frames : 0;
  const auto period = static_cast<std::size_t>(std::lround(kRate / frequency));
  const std::size_t frames = available / period * period;
  ToneMeasure measure;
  measure.frames = frames;
  if (frames == 0) {
    return measure;
  }
  std::complex<double> sum;
  double energy = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double x = samples[2 * (skip_frames + i)];
    const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate;
    sum += x * std::polar(1.0, -phase);
    energy += x * x;
  }
  measure.amplitude = 2.0 * std::abs(sum) / static_cast<double>(frames);
  const double tone_energy = measure.amplitude * measure.amplitude / 2.0;
  measure.residual = std::sqrt(std::max(0.0, energy / static_cast<double>(frames) - tone_energy));
  return measure;
}

namespace {

// Whether `window` holds two frames in a row of silence on both channels: the tone, sampled 48
// times a period, comes that close to zero on one frame at most.
bool holds_silence(const std::vector<float>& window, double amplitude) {
  const double quiet = 0.01 * amplitude;
  std::size_t run = 0;
  for (std::size_t i = 0; i + 1 < window.size(); i += 2) {
    run = std::abs(window[i]) < quiet && std::abs(window[i + 1]) < quiet ? run + 1 : 0;
    if (run == 2) {
      return true;
    }
  }
  return false;
}

}  // namespace

ToneWindows tone_windows(const std::vector<float>& samples, double frequency, double amplitude,
                         std::size_t skip_frames) {
  constexpr std::size_t kWindowFrames = 480;
  ToneWindows result;
  for (std::size_t start = skip_frames; 2 * (start + kWindowFrames) <= samples.size();
       start += kWindowFrames) {
    const std::vector<float> window(samples.begin() + 2 * start,
                                    samples.begin() + 2 * (start + kWindowFrames));
    const ToneMeasure tone = measure_tone(window, frequency, 0);
    ++result.windows;
    if (std::abs(tone.amplitude - amplitude) < 0.1 * amplitude &&
        tone.residual < 0.05 * amplitude) {
      ++result.with_tone;
    } else if (tone.amplitude < 0.01 * amplitude && tone.residual < 0.01 * amplitude) {
      ++result.silent;
    } else if (holds_silence(window, amplitude)) {
      ++result.with_dropout;
    } else {
      std::cout << "window " << result.windows - 1 << " (" << start << " frames in): tone "
                << tone.amplitude << ", the rest " << tone.residual << "\n";
    }
  }
  return result;
}

}  // namespace wendrel::testing
