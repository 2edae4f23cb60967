/*
 * Builds the PulseAudio audio system by plugging the libpulse connection, sink enumerator and
 * monitor-stream capture into the shared Linux audio system template.
 */
#include "platform/linux/pulse/pulse_audio_system.h"

#include "platform/linux/linux_audio_system.h"
#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/pulse_endpoints.h"
#include "platform/linux/pulse/pulse_loopback_capture.h"

namespace wendrel::pulse {

std::shared_ptr<platform::AudioSystem> make_pulse_audio() {
  return std::make_shared<platform::LinuxAudioSystem<
      platform::ConnectionPerCaller<Connection>, PulseEndpointEnumerator, PulseLoopbackCapture>>();
}

}  // namespace wendrel::pulse
