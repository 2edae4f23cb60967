// On a PipeWire server both audio layers see one scene: the native layer lists the same output
// devices, default and source applications as the libpulse layer does through PipeWire's
// PulseAudio server, so that stored profiles and the last run keep working when the layer
// changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "platform/linux/pipewire/pipewire_audio_system.h"
#include "platform/linux/pulse/pulse_audio_system.h"
#include "support/private_server.h"
#include "support/shell_command.h"
#include "support/signals.h"
#include "support/sinks.h"

namespace wendrel::real_audio {
namespace {

struct Listing {
  std::vector<std::pair<std::string, std::string>> devices;
  std::optional<std::string> default_device;
  std::vector<std::pair<std::uint32_t, platform::SessionState>> sessions;  // sorted

  bool operator==(const Listing&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listing& listing) {
  for (const auto& [id, name] : listing.devices) {
    out << id << " (" << name << ") ";
  }
  out << "default " << listing.default_device.value_or("<none>") << "; sessions";
  for (const auto& [pid, state] : listing.sessions) {
    out << ' ' << pid << '/' << static_cast<int>(state);
  }
  return out;
}

Listing listing_of(platform::AudioSystem& audio) {
  auto enumerator = audio.create_enumerator();
  if (!enumerator) {
    ADD_FAILURE() << enumerator.error().text;
    return {};
  }
  Listing listing;
  auto endpoints = (*enumerator)->active_endpoints();
  if (!endpoints) {
    ADD_FAILURE() << endpoints.error().text;
    return {};
  }
  for (const auto& endpoint : *endpoints) {
    listing.devices.emplace_back(endpoint.id, endpoint.friendly_name.value_or("<none>"));
  }
  listing.default_device = (*enumerator)->default_endpoint_id();
  auto sessions = (*enumerator)->sessions_of_active_endpoints();
  if (!sessions) {
    ADD_FAILURE() << sessions.error().text;
    return {};
  }
  for (const auto& session : *sessions) {
    listing.sessions.emplace_back(session.process_id, session.state);
  }
  std::sort(listing.sessions.begin(), listing.sessions.end());
  return listing;
}

TEST(LayersAgree, BothLayersListTheSameDevicesAndApplications) {
  expect_server();
  if (!on_pipewire()) {
    GTEST_SKIP() << "the native layer needs a PipeWire server";
  }
  NullSink extra("agree_extra", "Saída extra à direita");
  NullSink other("agree_other", "Outra saída");
  // A client of PipeWire's PulseAudio server and a native one, each playing on its own sink.
  BackgroundCommand pulse_player("paplay -d " + extra.name() + " " + tone_file(440, 20, 0.2));
  BackgroundCommand native_player("pw-play --target " + other.name() + " " +
                                  tone_file(660, 20, 0.2));
  const auto native = pipewire::make_pipewire_audio();
  const auto pulse = pulse::make_pulse_audio();

  const auto both_play = [&](const Listing& listing) {
    const auto playing = [&](std::uint32_t pid) {
      return std::find(listing.sessions.begin(), listing.sessions.end(),
                       std::pair{pid, platform::SessionState::active}) != listing.sessions.end();
    };
    return playing(pulse_player.pid()) && playing(native_player.pid());
  };
  Listing through_pulse;
  Listing through_native;
  // The players start and their streams settle at moments of their own: the two listings are
  // compared once both layers see both playing.
  const bool agreed = eventually([&] {
    through_pulse = listing_of(*pulse);
    through_native = listing_of(*native);
    return both_play(through_pulse) && through_native == through_pulse;
  });
  EXPECT_TRUE(agreed) << "libpulse: " << through_pulse << "\nnative:  " << through_native;
  EXPECT_TRUE(std::find(through_native.devices.begin(), through_native.devices.end(),
                        std::pair{extra.name(), std::string("Saída extra à direita")}) !=
              through_native.devices.end());
}

// A native client can put any process in its streams' properties; the daemon's own account of
// the socket is the one that counts.
TEST(LayersAgree, ANativePlayerIsListedAsItsOwnProcessWhateverItsStreamSays) {
  expect_server();
  if (!on_pipewire()) {
    GTEST_SKIP() << "the native layer needs a PipeWire server";
  }
  NullSink sink("agree_claim");
  BackgroundCommand honest("pw-play --target " + sink.name() + " " + tone_file(440, 20, 0.2));
  BackgroundCommand claiming("pw-play --target " + sink.name() +
                             " --properties '{ application.process.id = " +
                             std::to_string(honest.pid()) + " }' " + tone_file(660, 20, 0.2));
  const auto native = pipewire::make_pipewire_audio();
  Listing listing;
  const bool both_listed = eventually([&] {
    listing = listing_of(*native);
    const auto playing = [&](std::uint32_t pid) {
      return std::find(listing.sessions.begin(), listing.sessions.end(),
                       std::pair{pid, platform::SessionState::active}) != listing.sessions.end();
    };
    return playing(honest.pid()) && playing(claiming.pid());
  });
  EXPECT_TRUE(both_listed) << listing;
}

}  // namespace
}  // namespace wendrel::real_audio
