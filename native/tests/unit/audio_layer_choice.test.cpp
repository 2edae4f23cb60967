// The Linux audio layer chosen at start: the setting forces one, else whether a PipeWire daemon
// answers decides, and the daemon is asked only then.

#include <gtest/gtest.h>

#include "platform/linux/audio_layer_choice.h"

namespace wendrel::platform {
namespace {

TEST(AudioLayerChoice, TheSettingForcesALayerAndOtherwiseTheDaemonDecides) {
  struct Case {
    const char* setting;
    bool daemon_answers;
    AudioLayer chosen;
    bool daemon_asked;
  };
  const Case cases[] = {
      {"pipewire", false, AudioLayer::pipewire, false},
      {"pulseaudio", true, AudioLayer::pulseaudio, false},
      {nullptr, true, AudioLayer::pipewire, true},
      {nullptr, false, AudioLayer::pulseaudio, true},
      {"", true, AudioLayer::pipewire, true},
      {"PipeWire", false, AudioLayer::pulseaudio, true},
      {"pulse", true, AudioLayer::pipewire, true},
  };
  for (const auto& c : cases) {
    bool asked = false;
    const AudioLayer chosen = choose_audio_layer(c.setting, [&] {
      asked = true;
      return c.daemon_answers;
    });
    const std::string setting = c.setting != nullptr ? c.setting : "<unset>";
    EXPECT_EQ(chosen, c.chosen) << setting;
    EXPECT_EQ(asked, c.daemon_asked) << setting;
  }
}

}  // namespace
}  // namespace wendrel::platform
