// The audio system on PulseAudio (and PipeWire's PulseAudio server): every enumerator and
// every capture has a connection of its own, owned by the thread that asked for it.

#include "platform/audio_system.h"
#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/pulse_endpoints.h"
#include "platform/linux/pulse/pulse_loopback_capture.h"
#include "platform/process_snapshot.h"

namespace wendrel::pulse {
namespace {

class PulseAudioSystem final : public platform::AudioSystem {
 public:
  void prepare_thread() override {}

  platform::AudioResult<std::unique_ptr<platform::EndpointEnumerator>> create_enumerator()
      override {
    auto connection = Connection::open();
    if (!connection) {
      return unexpected(std::move(connection).error());
    }
    return std::unique_ptr<platform::EndpointEnumerator>(
        std::make_unique<PulseEndpointEnumerator>(std::move(*connection)));
  }

  platform::AudioResult<std::unique_ptr<platform::LoopbackCapture>> activate_process_loopback(
      std::uint32_t process_id) override {
    auto connection = Connection::open();
    if (!connection) {
      return unexpected(std::move(connection).error());
    }
    return std::unique_ptr<platform::LoopbackCapture>(std::make_unique<PulseLoopbackCapture>(
        std::move(*connection), platform::make_system_process_source(), process_id));
  }
};

}  // namespace
}  // namespace wendrel::pulse

namespace wendrel::platform {

std::shared_ptr<AudioSystem> make_system_audio() {
  return std::make_shared<pulse::PulseAudioSystem>();
}

}  // namespace wendrel::platform
