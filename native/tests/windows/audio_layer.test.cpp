// The Windows layer on Wine, which renders to the private PulseAudio server of the tier:
// its three null sinks are the endpoints, parec recordings of their monitors show what
// was played.

#include <windows.h>

#include <audioclient.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/dsp/sample_queue.h"
#include "audio/engine/constants.h"
#include "audio/engine/engine_handle.h"
#include "audio/engine/output_thread.h"
#include "host_requests.h"
#include "listing/output_devices.h"
#include "platform/audio_system.h"
#include "platform/clock.h"
#include "platform/process_snapshot.h"
#include "platform/threads.h"
#include "platform/windows/windows_error.h"
#include "recording.h"

namespace wendrel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kReconnecting = " Tentando reconectar…";
constexpr double kToneHz = 1000.0;
constexpr float kToneAmplitude = 0.5f;

struct WindowsAudio : ::testing::Test {
  std::shared_ptr<platform::AudioSystem> audio = platform::make_system_audio();

  void SetUp() override { audio->prepare_thread(); }

  std::string endpoint_id_named(const std::string& name) {
    auto enumerator = audio->create_enumerator();
    EXPECT_TRUE(enumerator) << enumerator.error().text;
    auto endpoints = (*enumerator)->active_endpoints();
    EXPECT_TRUE(endpoints) << endpoints.error().text;
    for (const platform::Endpoint& endpoint : *endpoints) {
      if (endpoint.friendly_name == name) {
        return endpoint.id;
      }
    }
    ADD_FAILURE() << "no endpoint named " << name;
    return {};
  }

  EnginePlatform platform() const {
    return {audio, platform::make_system_clock(), platform::make_system_thread_launcher()};
  }
};

TEST_F(WindowsAudio, EndpointListingShowsTheNullSinksByNameWithTheDefaultFirst) {
  auto devices = listing::enumerate_output_devices(*audio);
  ASSERT_TRUE(devices) << devices.error();
  std::vector<std::string> names;
  for (const listing::OutputDevice& device : *devices) {
    names.push_back(device.name);
    std::cout << (device.is_default ? "* " : "  ") << device.name << "  " << device.id << "\n";
  }
  for (const char* sink : {"Alto-falantes", "Fones de ouvido Bluetooth", "HDMI / TV"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), sink), 1) << sink;
  }
  ASSERT_FALSE(devices->empty());
  EXPECT_TRUE(devices->front().is_default);
  EXPECT_EQ(std::count_if(devices->begin(), devices->end(),
                          [](const listing::OutputDevice& d) { return d.is_default; }),
            1);
}

// Keeps about 100 ms of a continuous sine in the queue, as the capture thread would.
class ToneFeeder {
 public:
  explicit ToneFeeder(SharedQueue queue) : queue_(std::move(queue)), thread_([this] { run(); }) {}
  ~ToneFeeder() {
    done_ = true;
    thread_.join();
  }

 private:
  void run() {
    std::vector<float> block(2 * 480);
    while (!done_) {
      if (queue_->lock()->size() < 9'600) {
        for (std::size_t i = 0; i < 480; ++i, ++frame_) {
          const double phase =
              2.0 * std::numbers::pi * kToneHz * static_cast<double>(frame_ % 48) / 48'000.0;
          block[2 * i] = block[2 * i + 1] = kToneAmplitude * static_cast<float>(std::sin(phase));
        }
        queue_->lock()->push(block);
      } else {
        std::this_thread::sleep_for(2ms);
      }
    }
  }

  SharedQueue queue_;
  std::atomic<bool> done_{false};
  std::size_t frame_ = 0;
  std::thread thread_;
};

// Records the sink's monitor for 1.5 s and expects the tone in it, unchanged. Under Wine on a
// loaded machine the stream drops out now and then: silence, never anything else.
void expect_tone(HostRequests& host, const std::string& file) {
  ASSERT_EQ(host.run("record-start hdmi_tv " + file), "");
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(host.run("record-stop"), "");
  const ToneWindows windows =
      tone_windows(read_recording(host.windows_path(file)), kToneHz, kToneAmplitude, 4'800);
  std::cout << file << ": " << windows.with_tone << " of " << windows.windows
            << " windows of 10 ms hold the tone, " << windows.silent << " are silent, "
            << windows.with_dropout << " hold the edge of a dropout\n";
  EXPECT_GT(windows.windows, 80u) << file;
  EXPECT_GE(windows.with_tone, windows.windows / 2) << file;
  EXPECT_EQ(windows.with_tone + windows.silent + windows.with_dropout, windows.windows)
      << file << ": windows with something else than the tone or silence";
}

// One output thread, stopped and waited for when the test ends, however it ends.
class RenderThread {
 public:
  RenderThread(OutputThreadContext context, std::shared_ptr<TextSlot> crash_slot)
      : shared_(context.shared),
        thread_([context = std::move(context), crash_slot = std::move(crash_slot)] {
          output_thread(context, crash_slot);
        }) {}
  ~RenderThread() {
    shared_->stop = true;
    thread_.join();
  }

 private:
  std::shared_ptr<EngineShared> shared_;
  std::thread thread_;
};

// Polls the error slot until `done` holds for its text, for at most `limit`; returns every
// distinct text seen, in order.
template <class Done>
std::vector<std::optional<std::string>> watch_error(TextSlot& slot, std::chrono::milliseconds limit,
                                                    Done done) {
  std::vector<std::optional<std::string>> seen;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<std::string> text = *slot.lock();
    if (seen.empty() || seen.back() != text) {
      seen.push_back(text);
    }
    if (done(text)) {
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  return seen;
}

TEST_F(WindowsAudio, OutputThreadPlaysOnTheChosenSinkLosesItAndComesBackWithIt) {
  std::optional<HostRequests> host = HostRequests::from_environment();
  if (!host) {
    GTEST_SKIP() << "needs the tier's host helper (WENDREL_HOST_REQUESTS)";
  }
  const std::string id = endpoint_id_named("HDMI / TV");
  ASSERT_FALSE(id.empty());

  auto shared = std::make_shared<EngineShared>("Teste");
  OutputShared output = OutputShared::create(id, "HDMI / TV", 1.0f, 0);
  auto queue = std::make_shared<PoisonMutex<SampleQueue>>(QUEUE_MAX_SAMPLES);
  OutputThreadContext context{id,
                              queue,
                              output.volume,
                              output.delay_ms,
                              output.level,
                              output.underruns,
                              output.reconnects,
                              output.dropped,
                              output.error,
                              shared,
                              platform()};
  RenderThread render(context, output.error);
  ToneFeeder feeder(queue);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(*output.error->lock(), std::nullopt);
  expect_tone(*host, "before.raw");
  EXPECT_NEAR(output.level->load(), kToneAmplitude, 0.01f);
  {
    // Wine 8 has no session enumerator (E_NOTIMPL): every endpoint is left out, which is no
    // failure of the listing.
    auto enumerator = audio->create_enumerator();
    ASSERT_TRUE(enumerator) << enumerator.error().text;
    auto sessions = (*enumerator)->sessions_of_active_endpoints();
    ASSERT_TRUE(sessions) << sessions.error().text;
  }

  ASSERT_EQ(host->run("unload hdmi_tv"), "");
  const std::string lost = win::windows_error(AUDCLNT_E_DEVICE_INVALIDATED).text;
  const std::string cannot_open =
      "Falha ao abrir a saída: " + win::windows_error(AUDCLNT_E_ENDPOINT_CREATE_FAILED).text +
      kReconnecting;
  auto texts =
      watch_error(*output.error, 6s, [&](const auto& text) { return text == cannot_open; });
  for (const auto& text : texts) {
    std::cout << "error slot: " << text.value_or("(empty)") << "\n";
  }
  if (!texts.empty() && !texts.front().has_value()) {
    texts.erase(texts.begin());
  }
  ASSERT_GE(texts.size(), 2u);
  // The stream dies first (the free-frames query or the write); Wine then keeps the process's
  // endpoint list as it was, so the lost sink is still found and fails to open.
  EXPECT_TRUE(texts[0] == lost + kReconnecting ||
              texts[0] == "Falha ao escrever na saída: " + lost + kReconnecting)
      << texts[0].value_or("(empty)");
  EXPECT_EQ(texts.back(), cannot_open);
  EXPECT_EQ(output.level->load(), 0.0f);

  ASSERT_EQ(host->run("load hdmi_tv"), "");
  texts = watch_error(*output.error, 10s, [](const auto& text) { return !text.has_value(); });
  EXPECT_EQ(texts.back(), std::nullopt);
  EXPECT_GE(output.reconnects->load(), 1u);
  std::this_thread::sleep_for(300ms);
  expect_tone(*host, "after.raw");
}

TEST_F(WindowsAudio, ProcessLoopbackIsRejectedAndTheStartFailsWithTheLayerText) {
  // Wine has no process loopback: the activation completes with "file not found".
  const std::string rejected = "Windows returned an error: File not found. (0x80070002)";
  auto capture = audio->activate_process_loopback(GetCurrentProcessId());
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().text, rejected);

  auto started = EngineHandle::start(platform(), GetCurrentProcessId(), "Teste",
                                     {{endpoint_id_named("Alto-falantes"), 1.0f, 0}});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Não foi possível capturar o app: " + rejected);
}

TEST_F(WindowsAudio, ProcessSnapshotListsThisProcessAndAChildUnderIt) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  wchar_t command[] = L"C:\\windows\\system32\\cmd.exe /c exit";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                             nullptr, &startup, &child));
  const std::vector<platform::ProcessEntry> processes =
      platform::make_system_process_source()->snapshot();
  TerminateProcess(child.hProcess, 0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);

  auto find = [&](DWORD id) {
    return std::find_if(processes.begin(), processes.end(),
                        [&](const platform::ProcessEntry& p) { return p.process_id == id; });
  };
  auto self = find(GetCurrentProcessId());
  ASSERT_NE(self, processes.end());
  EXPECT_EQ(self->image_name, "wendrel_windows_audio_tests.exe");
  auto found_child = find(child.dwProcessId);
  ASSERT_NE(found_child, processes.end());
  EXPECT_EQ(found_child->parent_process_id, GetCurrentProcessId());
  EXPECT_EQ(found_child->image_name, "cmd.exe");
}

}  // namespace
}  // namespace wendrel::testing
