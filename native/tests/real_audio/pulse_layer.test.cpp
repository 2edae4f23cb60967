// The libpulse audio layer on its own, against the running server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/audio_system.h"
#include "platform/linux/processes/process_tree.h"
#include "platform/linux/pulse/pulse_audio_system.h"
#include "platform/linux/pulse/pulse_loopback_capture.h"
#include "platform/linux/pulse/pulse_server_records.h"
#include "support/private_server.h"
#include "support/shell_command.h"
#include "support/signals.h"
#include "support/sinks.h"

namespace wendrel::real_audio {
namespace {

using namespace std::chrono_literals;

// Opens a new connection on each call and returns the index of the first sink input whose process
// record has this pid. A failed connection, a failed listing or no match all give nullopt, so a
// caller polling with eventually simply keeps waiting.
std::optional<std::uint32_t> sink_input_of(std::uint32_t pid) {
  auto connection = pulse::Connection::open();
  if (!connection) {
    return std::nullopt;
  }
  auto inputs = pulse::list_sink_inputs(**connection);
  if (!inputs) {
    return std::nullopt;
  }
  for (const auto& input : *inputs) {
    if (input.process && input.process->pid == pid) {
      return input.index;
    }
  }
  return std::nullopt;
}

// Each test first checks that a server is running. A fixture is built per test, so each test gets
// its own libpulse audio system.
class PulseLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { expect_server(); }

  // Each call asks the same audio system for a new enumerator. When creation fails, the layer's
  // error text is recorded as a test failure.
  std::unique_ptr<platform::EndpointEnumerator> enumerator() {
    auto created = audio->create_enumerator();
    EXPECT_TRUE(created) << created.error().text;
    return std::move(*created);
  }

  // The libpulse layer, which also serves PipeWire's PulseAudio server.
  std::shared_ptr<platform::AudioSystem> audio = pulse::make_pulse_audio();
};

// The first three endpoints and the default are the sinks the running server is expected to have.
// The null sink made here must come last.
TEST_F(PulseLayerTest, SinksAreTheEndpointsWithTheirDescriptionsAndTheDefaultSink) {
  NullSink extra("layer_extra", "Saída extra à direita");
  auto endpoints = enumerator()->active_endpoints();
  ASSERT_TRUE(endpoints) << endpoints.error().text;

  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& endpoint : *endpoints) {
    listed.emplace_back(endpoint.id, endpoint.friendly_name.value_or("<none>"));
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"alto_falantes", "Alto-falantes"},
      {"fones_bluetooth", "Fones de ouvido Bluetooth"},
      {"hdmi_tv", "HDMI / TV"},
  };
  // Four at least: the three known sinks plus the extra null sink, so that slicing off three and
  // taking the back are both in range.
  ASSERT_GE(listed.size(), 4u);
  EXPECT_EQ(std::vector(listed.begin(), listed.begin() + 3), expected);
  EXPECT_EQ(listed.back(), std::make_pair(extra.name(), std::string("Saída extra à direita")));
  EXPECT_EQ(enumerator()->default_endpoint_id(), "alto_falantes");
}

// A name that differs by case, a trailing space or a missing suffix, or an empty name, is not an
// error. The lookup still succeeds and holds a null endpoint.
TEST_F(PulseLayerTest, AnEndpointIsFoundOnlyByItsExactName) {
  auto devices = enumerator();
  const std::pair<std::string, bool> cases[] = {
      {"hdmi_tv", true}, {"HDMI_TV", false}, {"hdmi_tv ", false}, {"hdmi", false}, {"", false}};
  for (const auto& [id, found] : cases) {
    auto endpoint = devices->find_active_endpoint(id);
    ASSERT_TRUE(endpoint) << endpoint.error().text;
    EXPECT_EQ(*endpoint != nullptr, found) << "'" << id << "'";
  }
}

// Points libpulse at a socket path that does not exist, so that both the enumerator and the
// loopback capture fail to connect.
TEST_F(PulseLayerTest, NoServerGivesTheLayersTextWithTheServersMessageAndCode) {
  const std::string previous = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/wendrel/native", 1);
  auto created = audio->create_enumerator();
  auto capture = audio->activate_process_loopback(1);
  // The variable is put back before any ASSERT, since a failing ASSERT returns from the test and
  // would otherwise leave later tests pointed at the missing socket.
  setenv("PULSE_SERVER", previous.c_str(), 1);

  ASSERT_FALSE(created);
  // The text carries the server's message with its numeric code in parentheses, and both entry
  // points give the same text.
  EXPECT_EQ(created.error().text, "PulseAudio returned an error: Connection refused (6)");
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().text, "PulseAudio returned an error: Connection refused (6)");
}

// Our stream, connected corked and then started, and a player: sink inputs as sessions.
TEST_F(PulseLayerTest, SinkInputsAreTheSessionsActiveWhenNotCorked) {
  // Our own stream is initialized but not yet started, so it stays corked and is expected
  // inactive. The player is expected active.
  NullSink sink("layer_sessions");
  BackgroundCommand player("paplay -d " + sink.name() + " " + tone_file(440, 10, 0.2));
  auto devices = enumerator();
  auto endpoint = devices->find_active_endpoint(sink.name());
  ASSERT_TRUE(endpoint && *endpoint);
  auto stream = (*endpoint)->activate();
  ASSERT_TRUE(stream);
  ASSERT_TRUE((*stream)->initialize(std::chrono::milliseconds(10)));

  const auto own = own_process_id();
  const auto state_of = [&](std::uint32_t pid) {
    auto sessions = devices->sessions_of_active_endpoints();
    EXPECT_TRUE(sessions);
    for (const auto& session : *sessions) {
      if (session.process_id == pid) {
        return session.state;
      }
    }
    // A pid with no session reads as expired, which is never equal to active or inactive. A
    // missing session therefore cannot pass either check.
    return platform::SessionState::expired;
  };
  // The player starts at a moment of its own, so its session is polled before our own is checked.
  ASSERT_TRUE(eventually([&] { return state_of(player.pid()) == platform::SessionState::active; }));
  EXPECT_EQ(state_of(own), platform::SessionState::inactive);
  ASSERT_TRUE((*stream)->start());
  // PipeWire reports a stream as playing only once it is linked to its sink.
  EXPECT_TRUE(eventually([&] { return state_of(own) == platform::SessionState::active; }))
      << "our stream, started";
}

TEST_F(PulseLayerTest, ARenderStreamWhoseSinkGoesFailsWithTheKilledText) {
  NullSink sink("layer_killed");
  auto devices = enumerator();
  auto endpoint = devices->find_active_endpoint(sink.name());
  ASSERT_TRUE(endpoint && *endpoint);
  auto activated = (*endpoint)->activate();
  ASSERT_TRUE(activated);
  auto& stream = **activated;
  auto period = stream.minimum_device_period();
  ASSERT_TRUE(period);
  // The layer reports 10 ms as its minimum period, and that period is used to initialize the
  // stream.
  EXPECT_EQ(*period, std::chrono::milliseconds(10));
  ASSERT_TRUE(stream.initialize(*period));
  ASSERT_TRUE(stream.set_event());
  ASSERT_TRUE(stream.create_render_client());
  ASSERT_TRUE(stream.start());
  auto free = stream.free_frames();
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  // Enough bytes of zeros to fill every free frame: free frames times bytes per frame.
  std::vector<std::byte> silence(*free * platform::kBytesPerFrame);
  ASSERT_TRUE(stream.write(silence));

  sink.unload();
  // Starts as a successful 0 so that `after` holds a value before the first poll replaces it.
  platform::AudioResult<std::uint32_t> after = 0u;
  // Each round waits up to 100 ms on the stream's event, then asks for free frames, until a call
  // fails once the sink is gone.
  ASSERT_TRUE(eventually([&] {
    stream.wait_for_event(100ms);
    after = stream.free_frames();
    return !after;
  }));
  EXPECT_EQ(after.error().text, "PulseAudio returned an error: Entity killed (12)");
}

// capture_of opens its own connection and runs initialize, set_event, create_capture_client and
// start in that order, recording a failure at any step.
class CaptureTest : public PulseLayerTest {
 protected:
  std::unique_ptr<pulse::PulseLoopbackCapture> capture_of(std::uint32_t pid) {
    auto connection = pulse::Connection::open();
    EXPECT_TRUE(connection);
    auto capture = std::make_unique<pulse::PulseLoopbackCapture>(
        std::move(*connection), platform::make_system_process_source(), pid);
    EXPECT_TRUE(capture->initialize());
    EXPECT_TRUE(capture->set_event());
    EXPECT_TRUE(capture->create_capture_client());
    EXPECT_TRUE(capture->start());
    return capture;
  }

  // Runs the capture for `duration` as the capture thread does; the frames it delivered.
  static std::size_t captured_frames(pulse::PulseLoopbackCapture& capture,
                                     std::chrono::milliseconds duration) {
    std::size_t frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // Each round asks for the next packet's size; only a nonzero size is fetched, counted and
    // released. A 100 ms wait on the event then paces the loop.
    while (std::chrono::steady_clock::now() < deadline) {
      auto next = capture.next_packet_frames();
      EXPECT_TRUE(next) << next.error().text;
      if (next && *next > 0) {
        auto packet = capture.get_packet();
        EXPECT_TRUE(packet);
        frames += packet->frames;
        EXPECT_TRUE(capture.release_packet(packet->frames));
      }
      capture.wait_for_event(100ms);
    }
    return frames;
  }
};

TEST_F(CaptureTest, WithNoInputOfTheTreeNothingIsDeliveredAndNothingFails) {
  NullSink sink("capture_foreign");
  BackgroundCommand stranger("paplay -d " + sink.name() + " " + tone_file(440, 10, 0.2));
  // Waits until the stranger's input exists, so that capturing nothing below proves the filter
  // rather than an empty server.
  ASSERT_TRUE(eventually([&] { return sink_input_of(stranger.pid()).has_value(); }));
  // The test's own process: neither it nor any child of it plays.
  auto capture = capture_of(own_process_id());
  EXPECT_EQ(captured_frames(*capture, 400ms), 0u);
  EXPECT_EQ(capture->attached_inputs(), 0u);
}

TEST_F(CaptureTest, InputsThatStartLaterMoveOrEndAreFollowed) {
  NullSink first("capture_first");
  NullSink second("capture_second");
  // A shell whose children play one after the other: both start while we capture.
  BackgroundCommand source("sh -c " + shell_quoted("paplay -d " + first.name() + " " +
                                                   tone_file(440, 1.5, 0.2) + "; paplay -d " +
                                                   first.name() + " " + tone_file(660, 10, 0.2)));
  // A paplay run by the shell is a child of the shell, so an input is matched by whether its
  // process lies in the tree rooted at the shell's pid, not by equal pids.
  const auto input_of_the_tree = [&]() -> std::optional<std::uint32_t> {
    auto inputs = pulse::list_sink_inputs(**pulse::Connection::open());
    const auto processes = platform::make_system_process_source()->snapshot();
    for (const auto& record : *inputs) {
      if (record.process &&
          processes::in_process_tree(processes, record.process->pid, source.pid())) {
        return record.index;
      }
    }
    return std::nullopt;
  };
  auto capture = capture_of(source.pid());
  // Each condition is checked while the capture runs, as the capture thread would run it.
  const auto while_capturing = [&](auto condition) {
    return eventually([&] {
      captured_frames(*capture, 100ms);
      return condition();
    });
  };
  const auto delivers = [&] {
    return eventually([&] { return captured_frames(*capture, 100ms) > 0; });
  };

  std::optional<std::uint32_t> first_input;
  ASSERT_TRUE(while_capturing([&] { return (first_input = input_of_the_tree()).has_value(); }));
  EXPECT_TRUE(delivers());
  EXPECT_EQ(capture->attached_inputs(), 1u);

  // The first player ends; the next one starts.
  std::optional<std::uint32_t> input;
  // A different index means the second paplay's input has appeared, after the first ended.
  ASSERT_TRUE(while_capturing([&] {
    input = input_of_the_tree();
    return input && *input != *first_input;
  }));
  EXPECT_TRUE(delivers());
  EXPECT_EQ(capture->attached_inputs(), 1u);

  ASSERT_EQ(run("pactl move-sink-input " + std::to_string(*input) + " " + second.name()), 0);
  // The first 300 ms after the move are read and discarded, leaving the move time to take effect
  // before the count.
  captured_frames(*capture, 300ms);
  const std::size_t after_move = captured_frames(*capture, 1000ms);
  // Half of what the second sink played: a lost input delivers nothing, and a loaded machine
  // leaves frames of the span's end for the next read, never for long.
  EXPECT_GT(after_move, 1000u * 48 / 2) << "a moved input is captured on its new sink";
  EXPECT_EQ(capture->attached_inputs(), 1u);

  // Stopping the whole tree ends the playing child, and the capture is expected to drop its input.
  source.stop_tree();
  EXPECT_TRUE(while_capturing([&] { return capture->attached_inputs() == 0u; }));
}

}  // namespace
}  // namespace wendrel::real_audio
