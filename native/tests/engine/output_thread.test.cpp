/*
 * Tests for one output's render thread: how each device step's failure is reported and retried,
 * and the reconnect backoff. Also covered are stall detection, delay as leading silence, delay
 * changes, underrun counting, stop during a wait and crashes. Most tests start two outputs through
 * TwoOutputs and read the second one's status from the shared snapshot. LoneOutput instead runs
 * output_thread directly with cells the test owns. Retry timing is checked through the gaps
 * between the device lookups the simulated audio records, in virtual milliseconds.
 */
#include "audio/engine/output_thread.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../unit/poisoned_lock.h"
#include "audio/engine/constants.h"
#include "sim_world.h"

namespace wendrel::testing {
namespace {

using sim::RenderStep;

constexpr const char* CRASH_TEXT = "A saída falhou inesperadamente.";
constexpr const char* NOT_FOUND_TEXT = "Dispositivo de saída não encontrado. Ele foi desconectado?";

// at() throws for an output index past the snapshot's outputs.
std::optional<std::string> error_of(EngineHandle& handle, std::size_t output) {
  return handle.shared()->snapshot().outputs.at(output).error;
}

OutputStatus status_of(EngineHandle& handle, std::size_t output) {
  return handle.shared()->snapshot().outputs.at(output);
}

// Gaps between consecutive times; fewer than two times give an empty list.
std::vector<long> differences(const std::vector<milliseconds>& times) {
  std::vector<long> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) {
    gaps.push_back(static_cast<long>((times[i] - times[i - 1]).count()));
  }
  return gaps;
}

// A steady companion output keeps the start from failing when the output under test cannot
// open; the output under test is the second.
struct TwoOutputs : SimWorld {
  sim::SimEndpoint good = audio->add_endpoint("good", "Good");
  sim::SimEndpoint dev = audio->add_endpoint("dev", "Dev");

  // Volume and delay apply only to the output under test; the companion always runs at full volume
  // and no delay.
  EngineHandle start_both(float volume = 1.0f, std::uint32_t delay_ms = 0) {
    auto started = start({{"good", 1.0f, 0}, {"dev", volume, delay_ms}});
    EXPECT_TRUE(started) << started.error();
    return std::move(*started);
  }
};

struct StepFailureCase {
  const char* name;
  RenderStep step;
  bool crash;
  std::string text;
  long wait_ms;  // before the next attempt
};

class OutputStepFailure : public ::testing::TestWithParam<StepFailureCase> {};

// A step fails once; at 302 ms the error carries the reconnect suffix, the level is 0 and the
// companion has no error.
TEST_P(OutputStepFailure, StoresItsTextRetriesAndCountsTheReconnection) {
  const StepFailureCase& c = GetParam();
  TwoOutputs world;
  if (c.crash) {
    world.dev.crash(c.step, 1);
  } else {
    world.dev.fail(c.step, layer_text("refused"), 1);
  }
  EngineHandle handle = world.start_both();
  // By 302 ms the first attempt has failed and its wait is running.
  world.run_until(302ms);
  OutputStatus failed = status_of(handle, 1);
  EXPECT_EQ(failed.error, c.text + RECONNECTING);
  EXPECT_EQ(failed.level, 0.0f);
  EXPECT_EQ(failed.reconnects, 0u);
  EXPECT_EQ(status_of(handle, 0).error, std::nullopt);

  // Runs to the same offset into the next attempt, which succeeds and counts one reconnection.
  world.run_until(milliseconds(c.wait_ms + 302));
  OutputStatus recovered = status_of(handle, 1);
  EXPECT_EQ(recovered.error, std::nullopt);
  EXPECT_EQ(recovered.reconnects, 1u);
  // Exactly one retry lookup, spaced by the case's wait.
  EXPECT_EQ(differences(world.audio->lookups("dev")), std::vector<long>{c.wait_ms});
  handle.stop();
}

const std::string D = layer_text("refused");

// Steps that open the stream wait 1200 ms before retrying; failures once streaming (free_frames,
// write) wait 600 ms. Only initialize, start and write add their own prefix to the layer text, and
// a crash at any step gives the fixed crash text.
INSTANTIATE_TEST_SUITE_P(
    Steps, OutputStepFailure,
    ::testing::Values(
        StepFailureCase{"activate", RenderStep::activate, false, D, 1200},
        StepFailureCase{"device_period", RenderStep::device_period, false, D, 1200},
        StepFailureCase{"initialize", RenderStep::initialize, false, "Falha ao abrir a saída: " + D,
                        1200},
        StepFailureCase{"set_event", RenderStep::set_event, false, D, 1200},
        StepFailureCase{"render_client", RenderStep::render_client, false, D, 1200},
        StepFailureCase{"start", RenderStep::start, false, "Falha ao iniciar a saída: " + D, 1200},
        StepFailureCase{"free_frames", RenderStep::free_frames, false, D, 600},
        StepFailureCase{"write", RenderStep::write, false, "Falha ao escrever na saída: " + D, 600},
        StepFailureCase{"crash_opening", RenderStep::initialize, true, CRASH_TEXT, 1200},
        StepFailureCase{"crash_streaming", RenderStep::write, true, CRASH_TEXT, 600}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputReconnect, BacksOffWhileTheDeviceIsGoneAndReconnectsWhenItReturns) {
  TwoOutputs world;
  world.audio->capture().play(ramp);
  world.dev.set_gone_text(layer_text("Entity killed"));
  EngineHandle handle = world.start_both();
  // Streams normally to 1002 ms, then the device goes away.
  world.run_until(1002ms);
  world.dev.set_active(false);
  world.run_until(1302ms);
  // The first failure shows the text the device gave on removal.
  EXPECT_EQ(error_of(handle, 1), layer_text("Entity killed") + RECONNECTING);
  EXPECT_EQ(status_of(handle, 1).level, 0.0f);
  world.run_until(1702ms);
  // The retry at 1605 ms finds no device, so the text becomes the not-found one.
  EXPECT_EQ(error_of(handle, 1), std::string(NOT_FOUND_TEXT) + RECONNECTING);
  world.run_until(14002ms);
  world.dev.set_active(true);
  world.run_until(17302ms);
  EXPECT_EQ(error_of(handle, 1), std::nullopt);
  EXPECT_EQ(status_of(handle, 1).reconnects, 1u);
  EXPECT_GT(status_of(handle, 1).level, 0.0f);
  auto lookups = world.audio->lookups("dev");
  ASSERT_EQ(lookups.size(), 7u);
  EXPECT_EQ(lookups[1], 1605ms);
  // Lookups at 0, 1605, 2805, 5205, 9205, 13205 and 17205 ms: 600 ms after the failure at about
  // 1005, then waits that double from 1200 and stop at 4000. The device returns at 14002 ms and
  // the 17205 ms attempt reconnects.
  EXPECT_EQ(differences(lookups), (std::vector<long>{1605, 1200, 2400, 4000, 4000, 4000}));
  EXPECT_EQ(status_of(handle, 0).reconnects, 0u);
  handle.stop();
}

// Three failed activations give waits of 1200, 2400 and 4000 ms, reaching a stream at 7600 ms.
TEST(OutputReconnect, AFailureOfAStartedStreamSetsTheBackoffBack) {
  TwoOutputs world;
  world.dev.fail(RenderStep::activate, layer_text("busy"), 3);
  EngineHandle handle = world.start_both();
  world.run_until(7702ms);
  world.dev.fail(RenderStep::write, layer_text("lost"), 1);
  world.dev.fail(RenderStep::activate, layer_text("busy"), 1);
  world.run_until(12002ms);
  // The write fails 105 ms into the stream; the wait starts again at 600 ms, not at 4000, and the
  // next failed activation waits 1200.
  EXPECT_EQ(differences(world.audio->lookups("dev")),
            (std::vector<long>{1200, 2400, 4000, 105 + 600, 1200}));
  EXPECT_EQ(status_of(handle, 1).reconnects, 2u);
  handle.stop();
}

// Writes stop at 995 ms; the check at 2995 ms, exactly 2 s later, must not fail, while the one at
// 3005 ms does.
TEST(OutputStall, FailsOnlyWhenNoWriteSucceededForMoreThanTwoSeconds) {
  TwoOutputs world;
  world.audio->capture().play(ramp);
  EngineHandle handle = world.start_both();
  world.run_until(1002ms);  // the last write was at 995 ms
  world.dev.set_stalled(true);
  world.run_until(3002ms);  // checked at 2995 ms: exactly 2 s
  EXPECT_EQ(error_of(handle, 1), std::nullopt);
  world.run_until(3008ms);  // checked at 3005 ms
  EXPECT_EQ(error_of(handle, 1), std::string("A saída parou de responder.") + RECONNECTING);
  world.dev.set_stalled(false);
  world.run_until(3702ms);
  // The only retry is the 3605 ms lookup: the stall detected at 3005 plus the 600 ms streaming
  // wait.
  EXPECT_EQ(differences(world.audio->lookups("dev")), std::vector<long>{3605});
  EXPECT_EQ(error_of(handle, 1), std::nullopt);
  handle.stop();
}

struct StartDelayCase {
  std::uint32_t delay_ms;
  std::size_t leading_silence;
  std::uint64_t underruns;
};

// The first two periods come before the capture's first packet: zeros that the queue could not
// fill, whatever the delay. The packet, captured at 10 ms and found at 15 ms, is played one
// device period and 2 ms after its capture (7 ms into the third period), behind the delay's
// silence.
TEST(OutputDelay, AStreamStartsWithItsDelayAsSilence) {
  // 200 ms of delay adds 9,600 silent frames (48 per millisecond, the same rate that makes 500 ms
  // 24,000 frames). The two underruns are the two periods before the first packet, whatever the
  // delay.
  for (const StartDelayCase& c :
       {StartDelayCase{0, 960 + 480, 2}, StartDelayCase{200, 960 + 480 + 9'600, 2}}) {
    TwoOutputs world;
    world.audio->capture().play(ramp);
    EngineHandle handle = world.start_both(1.0f, c.delay_ms);
    world.run_until(1002ms);
    std::uint64_t underruns = status_of(handle, 1).underruns;
    handle.stop();
    std::vector<long> frames = ramp_frames(world.dev.recording());
    auto first_sound = std::find_if(frames.begin(), frames.end(), [](long f) { return f >= 0; });
    ASSERT_NE(first_sound, frames.end());
    // The first frame with sound must be ramp frame 0, so the delay's silence is inserted and no
    // audio is lost.
    EXPECT_EQ(static_cast<std::size_t>(first_sound - frames.begin()), c.leading_silence);
    // Ramp frames start at 0, so any value below 0 marks a silent frame.
    EXPECT_EQ(*first_sound, 0);
    EXPECT_EQ(underruns, c.underruns);
  }
}

struct DelayChangeCase {
  const char* name;
  std::uint32_t initial_ms;
  std::vector<std::pair<milliseconds, std::uint32_t>> changes;
  long inserted_silence;
  long skipped;
};

class OutputDelayChange : public ::testing::TestWithParam<DelayChangeCase> {};

TEST_P(OutputDelayChange, InsertsSilenceAndSkipsQueuedAudio) {
  const DelayChangeCase& c = GetParam();
  TwoOutputs world;
  world.audio->capture().play(ramp);
  EngineHandle handle = world.start_both(1.0f, c.initial_ms);
  // Underruns are counted from the first change on, so silence from earlier starved periods is
  // left out.
  world.run_until(c.changes.front().first);
  std::uint64_t underruns_before = status_of(handle, 1).underruns;
  for (const auto& [at, delay] : c.changes) {
    world.run_until(at);
    handle.shared()->set_delay("dev", delay);
  }
  world.run_until(4002ms);
  // Each starved period after the change adds one period of silence, 480 frames, which the check
  // below allows for.
  std::uint64_t starved = status_of(handle, 1).underruns - underruns_before;
  handle.stop();

  std::vector<long> frames = ramp_frames(world.dev.recording());
  auto it = std::find_if(frames.begin(), frames.end(), [](long f) { return f >= 0; });
  long silence = 0;
  long skipped = 0;
  long previous = *it;
  // Walks every frame after the first sound: silent frames add to the silence, and a jump in ramp
  // frames adds the frames skipped over. The ramp must never go back.
  for (++it; it != frames.end(); ++it) {
    if (*it < 0) {
      ++silence;
    } else {
      ASSERT_GT(*it, previous);
      skipped += *it - previous - 1;
      previous = *it;
    }
  }
  EXPECT_EQ(skipped, c.skipped);
  EXPECT_EQ(silence, c.inserted_silence + 480 * static_cast<long>(starved));
}

// Raising the delay to 500 ms inserts 24,000 silent frames, and lowering it from 500 ms skips
// 24,000 queued frames. A raise and a lower within 10 ms still do both. A request of 900 ms is
// capped at 500.
INSTANTIATE_TEST_SUITE_P(
    Changes, OutputDelayChange,
    ::testing::Values(DelayChangeCase{"raise_0_to_500", 0, {{1002ms, 500}}, 24'000, 0},
                      DelayChangeCase{"lower_500_to_0", 500, {{2002ms, 0}}, 0, 24'000},
                      DelayChangeCase{"raise_and_lower_before_the_silence_is_written",
                                      0,
                                      {{1002ms, 500}, {1012ms, 0}},
                                      24'000,
                                      24'000},
                      DelayChangeCase{"capped_at_500", 0, {{1002ms, 900}}, 24'000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing captured, every write up to 502 ms is an underrun and the level stays 0.
TEST(OutputUnderrun, CountsEveryPeriodThatGotTooLittleAudio) {
  TwoOutputs world;
  EngineHandle handle = world.start_both();
  world.run_until(502ms);
  OutputStatus dry = status_of(handle, 1);
  EXPECT_EQ(dry.underruns, world.dev.writes());
  EXPECT_EQ(dry.level, 0.0f);
  std::vector<float> half(480, 0.5f);
  world.audio->capture().queue_packet({240, 240, half, false});
  world.run_until(702ms);
  // The period that finds the packet plays it a little more than one device period after its
  // capture, behind silence, and has what it needs; the next one finds the rest of the half
  // period missing.
  EXPECT_EQ(status_of(handle, 1).underruns, world.dev.writes() - 1);
  // The level is back to 0 by 702 ms, the packet long played.
  EXPECT_EQ(status_of(handle, 1).level, 0.0f);
  handle.stop();
  std::vector<float> recording = world.dev.recording();
  // Each packet sample is played exactly once: none lost, none repeated.
  EXPECT_EQ(std::count(recording.begin(), recording.end(), 0.5f), 480);
}

// Activation always fails, so lookups come at 0, 1200 and 3600 ms.
TEST(OutputStop, EndsWithinOneSliceOfALongWaitAndKeepsTheLastText) {
  TwoOutputs world;
  world.dev.fail(RenderStep::activate, layer_text("busy"));
  EngineHandle handle = world.start_both();
  world.run_until(5002ms);  // in the 4,000 ms wait that began at 3,600 ms
  std::shared_ptr<EngineShared> shared = handle.shared();
  handle.stop();
  auto ended = world.threads->ended();
  for (const auto& thread : ended) {
    // Stop at 5002 ms must end every thread within 100 ms, though the wait would last until 7600
    // ms.
    EXPECT_LE(thread.at, 5102ms) << thread.name;
  }
  // The error text from before the stop stays in the snapshot.
  EXPECT_EQ(shared->snapshot().outputs[1].error, layer_text("busy") + RECONNECTING);
}

// One output thread run on its own, with cells the test can reach.
struct LoneOutput : SimWorld {
  sim::SimEndpoint dev = audio->add_endpoint("dev", "Dev");
  std::shared_ptr<EngineShared> shared = std::make_shared<EngineShared>("App");
  // Cells the output writes into, owned by the test so they can be read or poisoned directly.
  OutputShared cells = OutputShared::create("dev", "Dev", 1.0f, 0);
  // The queue the output reads from, built empty here; nothing feeds it, since no capture thread
  // runs.
  SharedQueue queue = std::make_shared<PoisonMutex<SampleQueue>>(QUEUE_MAX_SAMPLES);
  std::thread thread;

  // The fields follow the order of OutputThreadContext's members.
  OutputThreadContext context() {
    return {"dev",       queue,           cells.volume,     cells.delay_ms,
            cells.level, cells.underruns, cells.reconnects, cells.dropped,
            cells.error, shared,          platform()};
  }
  void start() {
    // Goes through the simulated launcher so the thread takes part in virtual time and shows up in
    // its ended and running lists.
    thread = std::move(*threads->spawn("torvo-render", [this, context = context()]() mutable {
      output_thread(std::move(context), cells.error);
    }));
  }
  void stop() {
    // Stop is the shared flag, then a join through the launcher.
    shared->stop.store(true);
    threads->join(thread);
  }
};

// With stop already set, the thread returns before any device lookup or thread preparation.
TEST(OutputLone, OpensNothingWhenStoppedBeforeItRuns) {
  LoneOutput world;
  world.shared->stop.store(true);
  world.start();
  world.stop();
  EXPECT_TRUE(world.audio->lookups("dev").empty());
  EXPECT_EQ(world.audio->prepared_threads(), 0);
}

// Each attempt that meets the poisoned queue counts as a crash and waits the way an opening
// failure does.
TEST(OutputCrash, APoisonedQueueCrashesEachAttemptAndTheOutputKeepsRetrying) {
  LoneOutput world;
  poison(*world.queue);
  world.start();
  world.run_until(4002ms);
  EXPECT_EQ(*world.cells.error->lock(), std::string(CRASH_TEXT) + RECONNECTING);
  // Lookups at 0, 1200 and 3600 ms by 4002 ms.
  EXPECT_EQ(differences(world.audio->lookups("dev")), (std::vector<long>{1200, 2400}));
  world.stop();
}

// A crash in the sleep after the first failed attempt ends the thread at once.
TEST(OutputCrash, ACrashInTheRecoveryEndsTheThreadWithTheCrashTextAlone) {
  LoneOutput world;
  world.dev.fail(RenderStep::activate, layer_text("busy"));
  world.clock->crash_next_sleep_of("torvo-render");
  world.start();
  world.run_until(5002ms);
  // The text lacks the reconnect suffix, since no further attempt follows.
  EXPECT_EQ(*world.cells.error->lock(), CRASH_TEXT);
  EXPECT_EQ(world.audio->lookups("dev").size(), 1u);
  EXPECT_EQ(world.threads->running(), 0u);
  world.stop();
}

// The slot is poisoned after the first failure's text was stored.
TEST(OutputCrash, AnUnusableErrorSlotEndsTheThreadWithoutAText) {
  LoneOutput world;
  world.dev.fail(RenderStep::activate, layer_text("busy"));
  world.start();
  world.run_until(602ms);
  poison(*world.cells.error);
  world.run_until(5002ms);
  EXPECT_EQ(world.threads->running(), 0u);
  // The attempt at 1200 ms fails too; its text cannot be stored, so the thread ends with no third
  // attempt.
  EXPECT_EQ(world.audio->lookups("dev").size(), 2u);
  EXPECT_TRUE(world.cells.error->poisoned());
  world.stop();
}

}  // namespace
}  // namespace wendrel::testing
