#include "support/recording.h"

#include <fstream>
#include <system_error>

namespace wendrel::real_audio {

std::vector<float> Recorded::channel(int index) const {
  std::vector<float> values;
  values.reserve(frames());
  for (std::size_t frame = 0; frame < frames(); ++frame) {
    values.push_back(samples[frame * channels + index]);
  }
  return values;
}

Recording::Recording(const std::string& source, int channels, const std::string& channel_map)
    : channels_(channels) {
  static int counter = 0;
  file_ = std::filesystem::temp_directory_path() /
          ("wendrel-recording-" + std::to_string(own_process_id()) + "-" +
           std::to_string(++counter) + ".raw");
  std::string command =
      "parec -d " + shell_quoted(source) +
      " --format=float32le --rate=48000 --latency-msec=10 --channels=" + std::to_string(channels);
  if (!channel_map.empty()) {
    command += " --channel-map=" + channel_map;
  }
  recorder_ = std::make_unique<BackgroundCommand>(command + " > " + shell_quoted(file_.string()));
  // parec records from the moment its stream is connected, which a busy machine delays: the
  // recording has begun once the first frames are written (a monitor delivers even silence).
  eventually([&] {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file_, error);
    return !error && bytes > 0;
  });
}

Recording::~Recording() {
  recorder_.reset();
  std::filesystem::remove(file_);
}

Recorded Recording::finish() {
  recorder_->stop("INT");
  Recorded recorded;
  recorded.channels = channels_;
  std::ifstream stream(file_, std::ios::binary);
  const auto bytes = std::filesystem::file_size(file_);
  recorded.samples.resize(bytes / sizeof(float) / channels_ * channels_);
  stream.read(reinterpret_cast<char*>(recorded.samples.data()),
              static_cast<std::streamsize>(recorded.samples.size() * sizeof(float)));
  return recorded;
}

}  // namespace wendrel::real_audio
