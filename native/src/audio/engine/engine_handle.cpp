#include "audio/engine/engine_handle.h"

#include <chrono>
#include <optional>

#include "audio/dsp/sample_queue.h"
#include "audio/engine/capture_thread.h"
#include "audio/engine/constants.h"
#include "audio/engine/output_thread.h"
#include "audio/engine/resolve_outputs.h"

namespace wendrel {
namespace {

constexpr const char* WORKER_CRASH_TEXT = "Falha interna na thread de áudio.";

Result<std::vector<ResolvedOutput>> resolve_on_worker(const EnginePlatform& platform,
                                                      std::vector<OutputSelection> outputs) {
  std::optional<Result<std::vector<ResolvedOutput>>> resolved;
  auto worker = platform.threads->spawn(
      "", [&] { resolved.emplace(resolve_outputs(*platform.audio, std::move(outputs))); });
  if (!worker) {
    return fail("Falha ao criar thread de áudio: " + worker.error());
  }
  platform.threads->join(*worker);
  if (!resolved) {
    return fail(WORKER_CRASH_TEXT);
  }
  return std::move(*resolved);
}

}  // namespace

EngineHandle::EngineHandle(std::shared_ptr<platform::ThreadLauncher> launcher,
                           std::shared_ptr<EngineShared> shared)
    : launcher_(std::move(launcher)), shared_(std::move(shared)) {}

EngineHandle& EngineHandle::operator=(EngineHandle&& other) noexcept {
  if (this != &other) {
    for (std::thread& thread : threads_) {
      thread.detach();
    }
    launcher_ = std::move(other.launcher_);
    threads_ = std::move(other.threads_);
    shared_ = std::move(other.shared_);
  }
  return *this;
}

EngineHandle::~EngineHandle() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) {
      thread.detach();
    }
  }
}

void EngineHandle::stop() {
  if (shared_) {
    shared_->stop.store(true);
    shared_->running.store(false);
  }
  for (std::thread& thread : threads_) {
    if (thread.joinable()) {
      launcher_->join(thread);
    }
  }
  threads_.clear();
  shared_.reset();
}

Result<EngineHandle> EngineHandle::start(const EnginePlatform& platform, std::uint32_t app_pid,
                                         std::string app_name,
                                         std::vector<OutputSelection> outputs) {
  if (app_pid == 0) {
    return fail("Selecione um app de origem.");
  }
  if (outputs.empty()) {
    return fail("Selecione pelo menos uma saída de áudio.");
  }
  auto resolved = resolve_on_worker(platform, std::move(outputs));
  if (!resolved) {
    return fail(std::move(resolved).error());
  }

  auto shared = std::make_shared<EngineShared>(std::move(app_name));
  // Whatever leaves this function before the handle is returned, a failure or an exception,
  // stops and waits for the threads made so far.
  EngineHandle handle(platform.threads, shared);
  struct StopUnlessReturned {
    EngineHandle& handle;
    bool returned = false;
    ~StopUnlessReturned() {
      if (!returned) {
        handle.stop();
      }
    }
  } cleanup{handle};

  std::vector<CaptureOutput> capture_outputs;
  capture_outputs.reserve(resolved->size());
  for (ResolvedOutput& output : *resolved) {
    OutputShared cells =
        OutputShared::create(output.id, output.name, output.volume, output.delay_ms);
    auto queue = std::make_shared<PoisonMutex<SampleQueue>>(QUEUE_MAX_SAMPLES);
    shared->outputs.lock()->push_back(cells);
    capture_outputs.push_back(CaptureOutput{queue, cells.dropped});
    OutputThreadContext context{
        .device_id = std::move(output.id),
        .queue = queue,
        .volume = cells.volume,
        .delay_ms = cells.delay_ms,
        .level = cells.level,
        .underruns = cells.underruns,
        .reconnects = cells.reconnects,
        .dropped = cells.dropped,
        .error = cells.error,
        .shared = shared,
        .platform = platform,
    };
    auto thread = platform.threads->spawn(
        "torvo-render", [context = std::move(context), crash_error = cells.error]() mutable {
          output_thread(std::move(context), std::move(crash_error));
        });
    if (!thread) {
      return fail("Falha ao criar thread de saída: " + thread.error());
    }
    handle.threads_.push_back(std::move(*thread));
  }

  CaptureThreadContext capture{
      .outputs = std::move(capture_outputs),
      .shared = shared,
      .app_pid = app_pid,
      .platform = platform,
  };
  auto capture_worker = platform.threads->spawn(
      "torvo-capture",
      [capture = std::move(capture)]() mutable { capture_thread(std::move(capture)); });
  if (!capture_worker) {
    return fail("Falha ao criar thread de captura: " + capture_worker.error());
  }
  handle.threads_.push_back(std::move(*capture_worker));

  platform.clock->sleep_for(std::chrono::milliseconds(START_SETTLE_MS));

  {
    auto error = shared->error.lock();
    if (error->has_value()) {
      std::string text = **error;
      handle.stop();
      return fail(std::move(text));
    }
  }
  if (!shared->running.load()) {
    return fail("A captura de áudio não iniciou. Verifique o app selecionado.");
  }
  if (!any_output_open(*shared->outputs.lock())) {
    return fail("Nenhuma saída de áudio pôde ser aberta.");
  }
  cleanup.returned = true;
  return handle;
}

}  // namespace wendrel
