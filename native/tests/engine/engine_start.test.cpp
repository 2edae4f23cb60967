/*
 * Tests for starting and stopping the engine as a whole, run against a simulated machine from
 * SimWorld. It covers invalid selections, output ids that cannot be resolved, platform failures
 * and crashes, and how outputs and the capture settle. It also covers thread-creation failures,
 * stop and dropping a handle without stopping it. Most tests compare the OS thread count before
 * and after, so no thread may outlive a failed start or a stop. The error texts are compared
 * verbatim, so any change to the engine's wording must be made here too.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "sim_world.h"

namespace wendrel::testing {
namespace {

using sim::CaptureStep;
using sim::RenderStep;
using sim::SystemStep;

// Expected when a requested id matches no endpoint exactly: the cases below show the match is
// case-sensitive and over the whole id, never a prefix.
constexpr const char* NOT_FOUND =
    "Um dos dispositivos selecionados não foi encontrado. Atualize a lista de saídas.";

// Takes the ids by value so each can be moved into a selection at full volume and zero delay.
std::vector<OutputSelection> select(std::vector<std::string> ids) {
  std::vector<OutputSelection> selections;
  for (std::string& id : ids) {
    selections.push_back({std::move(id), 1.0f, 0});
  }
  return selections;
}

// Counts ended threads with one name, used to see how many render threads were made before a
// failure.
std::size_t named(const std::vector<sim::SimThreadLauncher::Ended>& ended,
                  const std::string& name) {
  return std::count_if(ended.begin(), ended.end(), [&](const auto& e) { return e.name == name; });
}

// A pid of 0 stands for no source app here.
struct RejectCase {
  std::uint32_t pid;
  std::vector<std::string> outputs;
  const char* text;
};

// The source check comes first: pid 0 with an output still gets the source text. An empty ended
// list means no thread was ever created.
TEST(EngineStart, RejectsAMissingSourceOrOutputsBeforeCreatingAnything) {
  for (const RejectCase& c : {RejectCase{0, {}, "Selecione um app de origem."},
                              RejectCase{0, {"a"}, "Selecione um app de origem."},
                              RejectCase{42, {}, "Selecione pelo menos uma saída de áudio."}}) {
    SimWorld world;
    world.audio->add_endpoint("a", "Alto");
    auto started = world.start(select(c.outputs), c.pid);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.text);
    EXPECT_TRUE(world.threads->ended().empty());
  }
}

struct ResolveFailureCase {
  const char* name;
  std::vector<std::string> endpoints;
  std::vector<std::string> requested;
  std::string text;
};

class EngineResolution : public ::testing::TestWithParam<ResolveFailureCase> {};

TEST_P(EngineResolution, FailsWithoutStartingAnAudioThread) {
  const ResolveFailureCase& c = GetParam();
  SimWorld world;
  for (const std::string& id : c.endpoints) {
    world.audio->add_endpoint(id, "Name of " + id);
  }
  // Baseline taken after the world exists, so only threads the start makes are compared.
  std::size_t threads_before = process_threads();
  auto started = world.start(select(c.requested));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), c.text);
  auto ended = world.threads->ended();
  ASSERT_EQ(ended.size(), 1u);
  // Resolution happens on one unnamed thread that ends with the failure, before any capture is
  // activated.
  EXPECT_EQ(ended[0].name, "");
  EXPECT_TRUE(world.audio->capture().activations().empty());
  // Waits, because a joined thread can still be listed for a moment.
  EXPECT_EQ(process_threads_reaching(threads_before), threads_before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineResolution,
    ::testing::Values(ResolveFailureCase{"unknown_id", {"a", "b"}, {"zz"}, NOT_FOUND},
                      ResolveFailureCase{"other_letter_case", {"dev-A"}, {"dev-a"}, NOT_FOUND},
                      ResolveFailureCase{"second_of_three", {"a", "c"}, {"a", "b", "c"}, NOT_FOUND},
                      ResolveFailureCase{"no_device_at_all", {}, {"a"}, NOT_FOUND},
                      ResolveFailureCase{"prefix_only", {"abc"}, {"ab"}, NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EngineResolution, SystemFailuresBecomeTheirTexts) {
  struct Case {
    SystemStep step;
    bool crash;
    std::string text;
  };
  // A failure at either enumerator step passes its layer text through unchanged. A crash is
  // replaced by a fixed internal-failure text.
  for (const Case& c : {Case{SystemStep::create_enumerator, false, layer_text("no enumerator")},
                        Case{SystemStep::enumerate, false, layer_text("no enumerator")},
                        Case{SystemStep::enumerate, true, "Falha interna na thread de áudio."}}) {
    SimWorld world;
    world.audio->add_endpoint("a", "Alto");
    if (c.crash) {
      // The last argument limits the fault to that many calls.
      world.audio->crash(c.step, 1);
    } else {
      world.audio->fail(c.step, layer_text("no enumerator"), 1);
    }
    auto started = world.start(select({"a"}));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.text);
  }
}

TEST(EngineResolution, DuplicatesNamesAndLimitsBecomeOutputs) {
  SimWorld world;
  world.audio->add_endpoint("a", "Alto");
  world.audio->add_endpoint("b", std::nullopt);
  // Volume and delay are clamped per selection and duplicate ids stay separate outputs, in request
  // order: 3.0 becomes 1.5, -2.0 becomes 0.0, 900 ms becomes 500 and 499 stays. An endpoint with
  // no name gets the generic output name.
  auto started = world.start({{"a", 3.0f, 900}, {"b", -2.0f, 20}, {"a", 0.5f, 499}});
  ASSERT_TRUE(started) << started.error();
  EngineStatus status = started->shared()->snapshot();
  ASSERT_EQ(status.outputs.size(), 3u);
  struct Expected {
    const char* id;
    const char* name;
    float volume;
    std::uint32_t delay;
  };
  const Expected expected[] = {
      {"a", "Alto", 1.5f, 500}, {"b", "Saída de áudio", 0.0f, 20}, {"a", "Alto", 0.5f, 499}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(status.outputs[i].id, expected[i].id);
    EXPECT_EQ(status.outputs[i].name, expected[i].name);
    EXPECT_EQ(status.outputs[i].volume, expected[i].volume);
    EXPECT_EQ(status.outputs[i].delay_ms, expected[i].delay);
  }
  EXPECT_TRUE(status.running);
  // The app name comes from SimWorld::start, not from the endpoint.
  EXPECT_EQ(status.app_name, "Player");
  started->stop();
}

struct SettleCase {
  const char* name;
  bool capture_fails_at_activation;
  std::vector<bool> outputs_fail;
  std::string text;  // empty: the start succeeds
};

class EngineSettle : public ::testing::TestWithParam<SettleCase> {};

// The cases fix the order of the checks. A capture activation error wins even when every output
// failed too. With no capture error, the start fails only if no output opened, so one open output
// is enough.
TEST_P(EngineSettle, ChecksCaptureErrorThenRunningThenOpenOutputs) {
  const SettleCase& c = GetParam();
  SimWorld world;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < c.outputs_fail.size(); ++i) {
    ids.push_back("out" + std::to_string(i));
    auto endpoint = world.audio->add_endpoint(ids.back(), "Output");
    if (c.outputs_fail[i]) {
      endpoint.fail(RenderStep::initialize, layer_text("format"));
    }
  }
  if (c.capture_fails_at_activation) {
    world.audio->capture().fail(CaptureStep::activate, layer_text("no such process"));
  }
  std::size_t threads_before = process_threads();
  auto started = world.start(select(ids));
  if (c.text.empty()) {
    ASSERT_TRUE(started) << started.error();
    // One render thread per output plus the capture thread; outputs whose initialize failed still
    // have a running thread.
    EXPECT_EQ(world.threads->running(), c.outputs_fail.size() + 1);
    started->stop();
  } else {
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.text);
  }
  // Holds for success and failure alike: nothing left running, no OS thread left over, no capture
  // left open.
  EXPECT_EQ(world.threads->running(), 0u);
  EXPECT_EQ(process_threads_reaching(threads_before), threads_before);
  EXPECT_EQ(world.audio->capture().open_captures(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineSettle,
    ::testing::Values(
        SettleCase{"capture_rejected",
                   true,
                   {false, false},
                   "Não foi possível capturar o app: " + layer_text("no such process")},
        SettleCase{"capture_text_before_outputs",
                   true,
                   {true, true},
                   "Não foi possível capturar o app: " + layer_text("no such process")},
        SettleCase{
            "every_output_failed", false, {true, true}, "Nenhuma saída de áudio pôde ser aberta."},
        SettleCase{"one_output_open", false, {true, false}, ""},
        SettleCase{"all_open", false, {false, false, false}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The capture fails on its own at 1000 ms, after a good start; 1202 ms leaves time for the failure
// to be noticed.
TEST(EngineSettle, ACaptureFailureAfterTheStartLeavesTheEngineStoppedWithItsText) {
  SimWorld world;
  world.audio->add_endpoint("a", "Alto");
  world.audio->capture().play(ramp);
  world.audio->capture().fail_from(1000ms, layer_text("stream gone"));
  auto started = world.start(select({"a"}));
  ASSERT_TRUE(started) << started.error();
  world.run_until(1202ms);
  EngineStatus status = started->shared()->snapshot();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.error, layer_text("stream gone"));
  // The capture failure sets the shared stop flag, so the render thread ends as well.
  EXPECT_TRUE(started->shared()->stop.load());
  EXPECT_EQ(world.threads->running(), 0u);
  started->shared()->request_sync();
  // Once stopped, sync requests are dropped and not counted.
  EXPECT_EQ(started->shared()->sync_requests.load(), 0u);
  // Stop must still work after the engine ended by itself.
  started->stop();
}

TEST(EngineStart, AFailedThreadCreationStopsTheThreadsAlreadyMade) {
  struct Case {
    const char* thread;
    std::size_t nth;
    std::string text;
    std::size_t outputs_started;
  };
  const std::string reason = "Resource temporarily unavailable (os error 11)";
  // Threads are made in this order: the unnamed thread first, then one render thread per output,
  // then the capture thread. Failing the second render thread leaves one render thread already
  // made, and failing the capture leaves three. Every made thread must be stopped and the capture
  // never activated.
  for (const Case& c : {Case{"torvo-render", 2, "Falha ao criar thread de saída: " + reason, 1},
                        Case{"torvo-render", 1, "Falha ao criar thread de saída: " + reason, 0},
                        Case{"torvo-capture", 1, "Falha ao criar thread de captura: " + reason, 3},
                        Case{"", 1, "Falha ao criar thread de áudio: " + reason, 0}}) {
    SimWorld world;
    for (const char* id : {"a", "b", "c"}) {
      world.audio->add_endpoint(id, id);
    }
    world.threads->fail_creation(c.thread, c.nth, reason);
    std::size_t threads_before = process_threads();
    auto started = world.start(select({"a", "b", "c"}));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.text);
    EXPECT_EQ(named(world.threads->ended(), "torvo-render"), c.outputs_started) << c.thread;
    EXPECT_EQ(world.threads->running(), 0u);
    EXPECT_EQ(process_threads_reaching(threads_before), threads_before);
    EXPECT_TRUE(world.audio->capture().activations().empty());
  }
}

TEST(EngineStop, WaitsForEveryNamedThreadAndLeavesNoneBehind) {
  SimWorld world;
  world.audio->add_endpoint("a", "Alto");
  world.audio->add_endpoint("b", "Baixo");
  std::size_t threads_before = process_threads();
  auto started = world.start(select({"a", "b"}));
  ASSERT_TRUE(started) << started.error();
  // Threads are named through the OS, so the names are visible outside the simulation.
  auto names = thread_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "torvo-render"), 2);
  EXPECT_EQ(std::count(names.begin(), names.end(), "torvo-capture"), 1);
  // Exactly three new OS threads: two render and one capture; the unnamed start thread is gone by
  // then.
  EXPECT_EQ(process_threads(), threads_before + 3);
  world.run_until(1002ms);
  started->stop();
  EXPECT_EQ(process_threads_reaching(threads_before), threads_before);
  EXPECT_EQ(world.audio->endpoint("a").open_streams(), 0);
  // Each output's stream is stopped once, not just dropped.
  EXPECT_EQ(world.audio->endpoint("a").stopped_streams(), 1);
  EXPECT_EQ(world.audio->capture().stops(), 1);
  // Stop releases the shared state, so the later stop finds nothing to do and must return
  // harmlessly.
  EXPECT_EQ(started->shared(), nullptr);
  started->stop();
}

TEST(EngineStop, ReturnsAtOnceWhenEveryThreadHasEnded) {
  SimWorld world;
  world.audio->add_endpoint("a", "Alto");
  // The capture fails at 600 ms and takes every thread down with it well before 2002 ms.
  world.audio->capture().fail_from(600ms, layer_text("gone"));
  auto started = world.start(select({"a"}));
  ASSERT_TRUE(started);
  world.run_until(2002ms);
  ASSERT_EQ(world.threads->running(), 0u);
  started->stop();
  // Virtual time did not move, so stop did not wait on any thread.
  EXPECT_EQ(world.now(), 2002ms);
}

// Destroying a handle without stop detaches its threads: audio keeps flowing and the threads still
// run.
TEST(EngineDrop, DetachesTheThreadsWithoutStoppingThem) {
  SimWorld world;
  world.audio->add_endpoint("a", "Alto");
  std::shared_ptr<EngineShared> shared;
  {
    auto started = world.start(select({"a"}));
    ASSERT_TRUE(started);
    shared = started->shared();
  }
  world.run_until(1002ms);
  EXPECT_EQ(world.threads->running(), 2u);
  EXPECT_TRUE(shared->running.load());
  // More than 90 writes in about a second shows the render thread kept streaming after the handle
  // was gone.
  EXPECT_GT(world.audio->endpoint("a").writes(), 90u);
  // No handle is left to stop the detached threads, so the test sets the stop flag itself and
  // waits for them all.
  shared->stop.store(true);
  world.threads->wait_until_all_ended();
}

}  // namespace
}  // namespace wendrel::testing
