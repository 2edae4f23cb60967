#include "platform/linux/pipewire/pipewire_audio_system.h"

#include "platform/linux/linux_audio_system.h"
#include "platform/linux/pipewire/pipewire_connection.h"
#include "platform/linux/pipewire/pipewire_endpoints.h"
#include "platform/linux/pipewire/pipewire_loopback_capture.h"
#include "platform/linux/pipewire/shared_connection.h"

namespace wendrel::pipewire {

std::shared_ptr<platform::AudioSystem> make_pipewire_audio() {
  return std::make_shared<platform::LinuxAudioSystem<SharedConnection, PipewireEndpointEnumerator,
                                                     PipewireLoopbackCapture>>();
}

bool daemon_answers() {
  return Connection::open().has_value();
}

}  // namespace wendrel::pipewire
