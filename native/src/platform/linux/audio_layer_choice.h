#pragma once

// Which Linux audio layer the program uses, chosen once at start: PipeWire's own API where a
// PipeWire daemon answers on the session's socket, libpulse otherwise. WENDREL_AUDIO_LAYER
// (pipewire or pulseaudio) forces either.

#include <functional>

namespace wendrel::platform {

enum class AudioLayer { pipewire, pulseaudio };

inline constexpr const char* kAudioLayerSetting = "WENDREL_AUDIO_LAYER";

// `daemon_answers` is asked only when the setting forces nothing.
AudioLayer choose_audio_layer(const char* setting, const std::function<bool()>& daemon_answers);

}  // namespace wendrel::platform
