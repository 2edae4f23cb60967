#include "platform/linux/audio_layer_choice.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/audio_system.h"
#include "platform/linux/pipewire/pipewire_audio_system.h"
#include "platform/linux/pulse/pulse_audio_system.h"

namespace wendrel::platform {
namespace {

// The layer a value of the setting forces; none for an unknown one.
std::optional<AudioLayer> forced_audio_layer(std::string_view setting) {
  if (setting == "pipewire") {
    return AudioLayer::pipewire;
  }
  if (setting == "pulseaudio") {
    return AudioLayer::pulseaudio;
  }
  return std::nullopt;
}

}  // namespace

AudioLayer choose_audio_layer(const char* setting, const std::function<bool()>& daemon_answers) {
  if (setting != nullptr && *setting != '\0') {
    if (const auto forced = forced_audio_layer(setting)) {
      return *forced;
    }
    std::fprintf(stderr, "%s=%s is neither pipewire nor pulseaudio: the layer follows the server\n",
                 kAudioLayerSetting, setting);
  }
  return daemon_answers() ? AudioLayer::pipewire : AudioLayer::pulseaudio;
}

std::shared_ptr<AudioSystem> make_system_audio() {
  const AudioLayer layer =
      choose_audio_layer(std::getenv(kAudioLayerSetting), pipewire::daemon_answers);
  return layer == AudioLayer::pipewire ? pipewire::make_pipewire_audio()
                                       : pulse::make_pulse_audio();
}

}  // namespace wendrel::platform
