#pragma once

// The audio system on PipeWire's own API, and whether a PipeWire daemon answers.

#include <memory>

#include "platform/audio_system.h"

namespace wendrel::pipewire {

std::shared_ptr<platform::AudioSystem> make_pipewire_audio();
// Whether a PipeWire daemon answers on the session's socket.
bool daemon_answers();

}  // namespace wendrel::pipewire
