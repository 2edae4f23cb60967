#pragma once

// The audio system on PulseAudio through libpulse (and on PipeWire's PulseAudio server).

#include <memory>

#include "platform/audio_system.h"

namespace wendrel::pulse {

std::shared_ptr<platform::AudioSystem> make_pulse_audio();

}  // namespace wendrel::pulse
