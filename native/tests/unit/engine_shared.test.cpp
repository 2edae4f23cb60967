#include "audio/engine/engine_shared.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "audio/engine/constants.h"
#include "poisoned_lock.h"

namespace wendrel {
namespace {

using testing::poison;

std::shared_ptr<EngineShared> engine_with(std::vector<OutputShared> outputs) {
  auto shared = std::make_shared<EngineShared>("Player");
  *shared->outputs.lock() = std::move(outputs);
  return shared;
}

TEST(OutputSharedCreate, ClampsVolumeAndCapsDelay) {
  struct Case {
    float volume;
    std::uint32_t delay;
    float stored_volume;
    std::uint32_t stored_delay;
  };
  for (const Case& c :
       {Case{3.0f, 900, 1.5f, 500}, Case{-0.5f, 0, 0.0f, 0}, Case{0.7f, 500, 0.7f, 500},
        Case{1.5f, 499, 1.5f, 499}, Case{std::numeric_limits<float>::quiet_NaN(), 0, 0.0f, 0}}) {
    OutputShared output = OutputShared::create("a", "A", c.volume, c.delay);
    EXPECT_EQ(output.volume->load(), c.stored_volume);
    EXPECT_EQ(output.delay_ms->load(), c.stored_delay);
  }
}

TEST(EngineSharedSnapshot, CopiesEveryOutputInOrderAndTheEngineFields) {
  auto shared = engine_with(
      {OutputShared::create("a", "Alto", 1.0f, 10), OutputShared::create("b", "Baixo", 0.5f, 20)});
  auto& second = shared->outputs.lock()->at(1);
  second.level->store(0.25f);
  second.underruns->store(3);
  second.dropped->store(960);
  second.reconnects->store(2);
  *second.error->lock() = "Falhou. Tentando reconectar…";
  shared->capture_level.store(0.5f);
  *shared->error.lock() = "Captura falhou";

  EngineStatus status = shared->snapshot();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.app_name, "Player");
  EXPECT_EQ(status.level, 0.5f);
  EXPECT_EQ(status.error, "Captura falhou");
  ASSERT_EQ(status.outputs.size(), 2u);
  EXPECT_EQ(status.outputs[0].id, "a");
  EXPECT_EQ(status.outputs[0].name, "Alto");
  EXPECT_EQ(status.outputs[0].error, std::nullopt);
  const OutputStatus& b = status.outputs[1];
  EXPECT_EQ(b.id, "b");
  EXPECT_EQ(b.volume, 0.5f);
  EXPECT_EQ(b.delay_ms, 20u);
  EXPECT_EQ(b.level, 0.25f);
  EXPECT_EQ(b.underruns, 3u);
  EXPECT_EQ(b.dropped, 960u);
  EXPECT_EQ(b.reconnects, 2u);
  EXPECT_EQ(b.error, "Falhou. Tentando reconectar…");

  shared->running.store(false);
  EXPECT_FALSE(shared->snapshot().running);
}

TEST(EngineSharedSettings, ChangeOnlyTheFirstOutputWithExactlyThatId) {
  struct Case {
    const char* id;
    float volume;
    std::uint32_t delay;
    float first_volume;
    std::uint32_t first_delay;
  };
  for (const Case& c : {Case{"dev", 2.0f, 900, 1.5f, 500}, Case{"dev", -1.0f, 0, 0.0f, 0},
                        Case{"dev", 0.3f, 120, 0.3f, 120}, Case{"DEV", 0.3f, 120, 1.0f, 0},
                        Case{"de", 0.3f, 120, 1.0f, 0}, Case{"other", 0.3f, 120, 1.0f, 0},
                        Case{"dev", std::numeric_limits<float>::quiet_NaN(), 0, 0.0f, 0}}) {
    auto shared = engine_with(
        {OutputShared::create("dev", "A", 1.0f, 0), OutputShared::create("dev", "A", 1.0f, 0)});
    shared->set_volume(c.id, c.volume);
    shared->set_delay(c.id, c.delay);
    EngineStatus status = shared->snapshot();
    EXPECT_EQ(status.outputs[0].volume, c.first_volume) << c.id << " " << c.volume;
    EXPECT_EQ(status.outputs[0].delay_ms, c.first_delay) << c.id << " " << c.delay;
    EXPECT_EQ(status.outputs[1].volume, 1.0f);
    EXPECT_EQ(status.outputs[1].delay_ms, 0u);
  }
}

TEST(EngineSharedSettings, AreStoredAfterTheRunEnded) {
  auto shared = engine_with({OutputShared::create("dev", "A", 1.0f, 0)});
  shared->running.store(false);
  shared->set_volume("dev", 0.4f);
  EXPECT_EQ(shared->snapshot().outputs[0].volume, 0.4f);
}

TEST(EngineSharedSync, CountsRequestsOnlyWhileRunning) {
  auto shared = engine_with({});
  shared->request_sync();
  shared->request_sync();
  EXPECT_EQ(shared->sync_requests.load(), 2u);
  shared->running.store(false);
  shared->request_sync();
  EXPECT_EQ(shared->sync_requests.load(), 2u);
}

TEST(AnyOutputOpen, IsTrueWhenSomeErrorSlotIsEmpty) {
  struct Case {
    std::vector<bool> failed;
    bool open;
  };
  for (const Case& c : {Case{{}, false}, Case{{true}, false}, Case{{false}, true},
                        Case{{true, true, true}, false}, Case{{true, false, true}, true}}) {
    std::vector<OutputShared> outputs;
    for (bool failed : c.failed) {
      outputs.push_back(OutputShared::create("x", "X", 1.0f, 0));
      if (failed) {
        *outputs.back().error->lock() = "falhou";
      }
    }
    EXPECT_EQ(any_output_open(outputs), c.open) << ::testing::PrintToString(c.failed);
  }
}

TEST(PoisonMutex, StaysPoisonedAfterAHolderLeftByAnException) {
  PoisonMutex<int> mutex(1);
  { *mutex.lock() = 2; }
  EXPECT_FALSE(mutex.poisoned());
  EXPECT_EQ(*mutex.lock(), 2);
  poison(mutex);
  EXPECT_TRUE(mutex.poisoned());
  EXPECT_THROW((void)mutex.lock(), LockPoisoned);
  EXPECT_THROW((void)mutex.lock(), LockPoisoned);
}

TEST(PoisonMutex, ATakerInsideACatchBlockDoesNotPoison) {
  PoisonMutex<int> mutex(1);
  try {
    throw std::runtime_error("earlier failure");
  } catch (const std::runtime_error&) {
    *mutex.lock() = 3;
  }
  EXPECT_FALSE(mutex.poisoned());
}

TEST(EngineSharedSnapshot, AFoundPoisonedLockEndsTheCaller) {
  auto shared = engine_with({OutputShared::create("a", "A", 1.0f, 0)});
  poison(*shared->outputs.lock()->at(0).error);
  EXPECT_THROW(shared->snapshot(), LockPoisoned);
}

}  // namespace
}  // namespace wendrel
