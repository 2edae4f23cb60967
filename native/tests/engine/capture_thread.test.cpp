#include "audio/engine/capture_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "../unit/poisoned_lock.h"
#include "audio/dsp/test_pulse.h"
#include "audio/engine/constants.h"
#include "sim_world.h"

namespace wendrel::testing {
namespace {

using sim::CaptureStep;
using Packet = sim::SimCaptureSource::Packet;

const std::string D = layer_text("capture refused");
constexpr const char* CRASH_TEXT = "A captura falhou inesperadamente.";

Packet packet_of(std::vector<float> samples, bool silent = false) {
  auto frames = static_cast<std::uint32_t>(samples.size() / 2);
  return {frames, frames, std::move(samples), silent};
}

struct CaptureFailureCase {
  const char* name;
  CaptureStep step;
  bool crash;
  bool needs_packet;
  std::string text;
};

class CaptureFailure : public ::testing::TestWithParam<CaptureFailureCase> {};

TEST_P(CaptureFailure, EndsTheRunWithItsTextAndFailsTheStart) {
  const CaptureFailureCase& c = GetParam();
  SimWorld world;
  world.audio->add_endpoint("a", "Alto");
  if (c.needs_packet) {
    world.audio->capture().queue_packet(packet_of(std::vector<float>(960, 0.5f)));
  }
  if (c.crash) {
    world.audio->capture().crash(c.step);
  } else {
    world.audio->capture().fail(c.step, D);
  }
  std::size_t threads_before = process_threads();
  auto started = world.start({{"a", 1.0f, 0}});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), c.text);
  EXPECT_EQ(world.audio->capture().activations(), std::vector<std::uint32_t>{4242});
  EXPECT_EQ(world.audio->capture().open_captures(), 0);
  EXPECT_EQ(world.audio->capture().stops(), 0);
  EXPECT_EQ(world.threads->running(), 0u);
  EXPECT_EQ(process_threads_reaching(threads_before), threads_before);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CaptureFailure,
    ::testing::Values(
        CaptureFailureCase{"activation", CaptureStep::activate, false, false,
                           "Não foi possível capturar o app: " + D},
        CaptureFailureCase{"activation_without_interface", CaptureStep::activate, true, false,
                           CRASH_TEXT},
        CaptureFailureCase{"initialize", CaptureStep::initialize, false, false,
                           "Falha ao iniciar a captura: " + D},
        CaptureFailureCase{"event", CaptureStep::set_event, false, false, D},
        CaptureFailureCase{"capture_client", CaptureStep::capture_client, false, false, D},
        CaptureFailureCase{"start", CaptureStep::start, false, false,
                           "Falha ao iniciar o stream de captura: " + D},
        CaptureFailureCase{"packet_size", CaptureStep::next_packet, false, false, D},
        CaptureFailureCase{"get_buffer", CaptureStep::get_packet, false, true, D},
        CaptureFailureCase{"release_buffer", CaptureStep::release, false, true, D},
        CaptureFailureCase{"crash_in_loop", CaptureStep::next_packet, true, false, CRASH_TEXT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureFailure, APacketLargerThanOfferedIsAnError) {
  SimWorld world;
  world.audio->add_endpoint("a", "Alto");
  world.audio->capture().queue_packet({480, 500, std::vector<float>(1000, 0.1f), false});
  auto started = world.start({{"a", 1.0f, 0}});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Wrong length of data, got 480, expected at least 500");
}

// The capture thread run on its own, feeding queues the test reads.
struct LoneCapture : SimWorld {
  std::shared_ptr<EngineShared> shared = std::make_shared<EngineShared>("App");
  std::vector<SharedQueue> queues;
  std::vector<SharedCell<std::uint64_t>> dropped;
  std::thread thread;

  void start(std::size_t outputs = 1) {
    CaptureThreadContext context{{}, shared, 77, platform()};
    for (std::size_t i = 0; i < outputs; ++i) {
      queues.push_back(std::make_shared<PoisonMutex<SampleQueue>>(QUEUE_MAX_SAMPLES));
      dropped.push_back(std::make_shared<std::atomic<std::uint64_t>>(0));
      context.outputs.push_back({queues.back(), dropped.back()});
    }
    thread = std::move(*threads->spawn("torvo-capture", [context = std::move(context)]() mutable {
      capture_thread(std::move(context));
    }));
  }
  void stop() {
    shared->stop.store(true);
    threads->join(thread);
  }
  std::vector<float> take(std::size_t output = 0) {
    auto queue = queues[output]->lock();
    std::vector<float> samples(queue->size());
    queue->pop_into(samples.size(), samples);
    return samples;
  }
};

TEST(CapturePackets, LevelsAndPushesEachPacketAsItCame) {
  LoneCapture world;
  world.start(2);
  auto& source = world.audio->capture();
  std::vector<float> loud(960, 0.25f);
  loud[7] = -0.75f;
  loud[8] = std::numeric_limits<float>::quiet_NaN();
  source.queue_packet(packet_of(loud));
  world.run_until(152ms);
  EXPECT_EQ(world.shared->capture_level.load(), 0.75f);
  world.run_until(352ms);
  EXPECT_EQ(world.shared->capture_level.load(), 0.75f) << "kept while no packet comes";
  for (std::size_t output = 0; output < 2; ++output) {
    std::vector<float> pushed = world.take(output);
    ASSERT_EQ(pushed.size(), 960u);
    EXPECT_EQ(pushed[7], -0.75f);
    EXPECT_TRUE(std::isnan(pushed[8]));
  }

  source.queue_packet(packet_of(std::vector<float>(960, 0.9f), true));
  world.run_until(452ms);
  EXPECT_EQ(world.shared->capture_level.load(), 0.0f);
  EXPECT_EQ(world.take(), std::vector<float>(960, 0.0f));

  source.queue_packet(packet_of(std::vector<float>(960, 0.5f)));
  source.queue_packet({480, 0, {}, false});
  world.run_until(752ms);
  EXPECT_EQ(world.shared->capture_level.load(), 0.0f) << "an empty packet levels 0";
  EXPECT_EQ(world.take(), std::vector<float>(960, 0.5f));
  EXPECT_EQ(world.shared->error.lock()->has_value(), false);
  world.stop();
  EXPECT_EQ(world.audio->capture().stops(), 1);
}

TEST(CaptureClick, ComesWholeWhenNoPacketsCome) {
  LoneCapture world;
  world.start();
  world.run_until(152ms);
  world.shared->request_sync();
  world.run_until(352ms);
  std::vector<float> pushed = world.take();
  TestPulse reference;
  EXPECT_EQ(pushed, std::vector<float>(reference.samples().begin(), reference.samples().end()));
  float peak = 0.0f;
  for (float sample : reference.samples()) {
    peak = std::max(peak, std::fabs(sample));
  }
  EXPECT_EQ(world.shared->capture_level.load(), peak);
  world.run_until(652ms);
  EXPECT_TRUE(world.take().empty()) << "one click, pushed once";
  EXPECT_EQ(world.shared->capture_level.load(), peak);
  world.stop();
}

TEST(CaptureClick, ManyRequestsBetweenTwoTurnsGiveOneClick) {
  LoneCapture world;
  world.start();
  world.run_until(152ms);
  for (int i = 0; i < 3; ++i) {
    world.shared->request_sync();
  }
  world.run_until(652ms);
  EXPECT_EQ(world.take().size(), 2 * PULSE_FRAMES);
  world.stop();
}

TEST(CaptureClick, ARequestBeforeTheLoopBeginsGivesNone) {
  LoneCapture world;
  world.audio->capture().set_activation_time(300ms);
  world.start();
  world.run_until(102ms);
  world.shared->request_sync();
  world.run_until(1002ms);
  EXPECT_TRUE(world.take().empty());
  world.stop();
}

TEST(CaptureClick, IsMixedIntoThePacketsThatCome) {
  LoneCapture world;
  world.start();
  world.run_until(152ms);
  world.shared->request_sync();
  std::vector<float> base(2 * 1000, 0.125f);
  world.audio->capture().queue_packet(packet_of(base));
  world.audio->capture().queue_packet(packet_of(base));
  world.run_until(652ms);
  std::vector<float> pushed = world.take();
  ASSERT_EQ(pushed.size(), 4'000u);
  TestPulse reference;
  for (std::size_t i = 0; i < pushed.size(); ++i) {
    float click = i < reference.samples().size() ? reference.samples()[i] : 0.0f;
    ASSERT_EQ(pushed[i], 0.125f + click) << "sample " << i;
  }
  world.stop();
}

TEST(CaptureQueues, OnlyTheFullQueueDropsAndCountsIt) {
  SimWorld world;
  world.audio->add_endpoint("a", "Alto");
  world.audio->add_endpoint("b", "Baixo").fail(sim::RenderStep::activate, layer_text("busy"));
  world.audio->capture().play(ramp);
  auto started = world.start({{"a", 1.0f, 0}, {"b", 1.0f, 0}});
  ASSERT_TRUE(started) << started.error();
  world.run_until(3002ms);
  EngineStatus status = started->shared()->snapshot();
  EXPECT_EQ(status.outputs[0].dropped, 0u);
  EXPECT_EQ(status.outputs[1].dropped, 300u * 960u - QUEUE_MAX_SAMPLES);
  started->stop();
}

TEST(CaptureStop, AStopSetBeforeTheLoopStopsTheNewStreamAndReadsNothing) {
  LoneCapture world;
  world.audio->capture().queue_packet(packet_of(std::vector<float>(960, 0.5f)));
  world.shared->stop.store(true);
  world.start();
  world.threads->join(world.thread);
  EXPECT_EQ(world.audio->capture().stops(), 1);
  EXPECT_TRUE(world.take().empty());
  EXPECT_FALSE(world.shared->error.lock()->has_value());
}

TEST(CaptureCrash, APoisonedQueueIsACrashOfTheCapture) {
  LoneCapture world;
  world.start(2);
  poison(*world.queues[1]);
  world.audio->capture().queue_packet(packet_of(std::vector<float>(960, 0.5f)));
  world.threads->join(world.thread);
  EXPECT_EQ(*world.shared->error.lock(), CRASH_TEXT);
  EXPECT_TRUE(world.shared->stop.load());
  EXPECT_FALSE(world.shared->running.load());
}

TEST(CaptureCrash, AnUnusableEngineErrorSlotEndsTheThreadChangingNothing) {
  LoneCapture world;
  world.audio->capture().fail(CaptureStep::activate, D);
  poison(world.shared->error);
  world.start();
  world.threads->join(world.thread);
  EXPECT_FALSE(world.shared->stop.load());
  EXPECT_TRUE(world.shared->running.load());
}

}  // namespace
}  // namespace wendrel::testing
