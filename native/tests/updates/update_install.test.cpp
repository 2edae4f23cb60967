#include <filesystem>
#include <iostream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "update_host.h"
#include "updater/platform_updater.h"

namespace wendrel::updater {
namespace {

using namespace std::chrono_literals;
using testing::manifest_url;

constexpr std::uint64_t installer_size = 300100;

// What a download reported, checked for order as it arrives.
struct EventLog {
  std::optional<std::optional<std::uint64_t>> started;
  std::uint64_t progress_events = 0;
  std::uint64_t progress_bytes = 0;
  bool finished = false;
  std::vector<std::string> order_faults;

  std::function<void(const DownloadEvent&)> sink() {
    return [this](const DownloadEvent& event) {
      switch (event.kind) {
        case DownloadEvent::Kind::started:
          if (started || progress_events || finished)
            order_faults.push_back("late Started");
          started = event.length;
          break;
        case DownloadEvent::Kind::progress:
          if (!started || finished)
            order_faults.push_back("Progress outside the download");
          ++progress_events;
          progress_bytes += event.length.value_or(0);
          break;
        case DownloadEvent::Kind::finished:
          if (!started || finished)
            order_faults.push_back("unexpected Finished");
          finished = true;
          break;
      }
    };
  }
};

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(testing::install_marker()); }

  std::uint32_t offer_of(UpdaterService& service) {
    auto answer = service.check(15000ms);
    EXPECT_TRUE(answer && answer->has_value());
    return answer && answer->has_value() ? (*answer)->rid : 0;
  }
};

struct GoodCase {
  const char* manifest;
  std::optional<std::uint64_t> announced;
};

TEST_F(UpdateInstall, DownloadsVerifiesStartsTheInstallerAndEndsWithZero) {
  const GoodCase cases[] = {
      {"good", installer_size},            // prehashed signature
      {"legacy", installer_size},          // legacy signature over the file itself
      {"unsized-download", std::nullopt},  // size not announced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    std::filesystem::remove(testing::install_marker());
    testing::RecordedEnd ended;
    auto service = testing::make_recording_service({manifest_url(c.manifest)}, ended);
    EventLog events;
    auto installed = service.download_and_install(offer_of(service), events.sink(), std::nullopt);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_THAT(events.order_faults, ::testing::IsEmpty());
    EXPECT_EQ(events.started, std::optional<std::optional<std::uint64_t>>(c.announced));
    EXPECT_GT(events.progress_events, 1u);
    EXPECT_EQ(events.progress_bytes, installer_size);
    EXPECT_TRUE(events.finished);
    EXPECT_EQ(ended.codes, std::vector<int>{0});
    EXPECT_TRUE(testing::marker_appears());
  }
}

struct BadCase {
  const char* manifest;
  const char* failure;
  bool finished;
};

TEST_F(UpdateInstall, RunsNothingThatDidNotArriveWholeAndSignedByTheUpdateKey) {
  const BadCase cases[] = {
      {"cut-download",
       "o download do instalador foi interrompido antes do fim (150050 de 300100 bytes", false},
      {"overstated-download",
       "não foi possível baixar o instalador: the response could not be kept", false},
      {"missing-file", "o servidor respondeu com o código HTTP 404 ao baixar o instalador", false},
      {"foreign-key", ") e não pela chave de atualização do Wendrel (", true},
      {"other-bytes", "a assinatura não confere com o instalador baixado.", true},
      {"tampered-comment", "o comentário confiável da assinatura do instalador foi alterado.",
       true},
      {"malformed-signature", "a assinatura do instalador está malformada.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    testing::RecordedEnd ended;
    auto service = testing::make_recording_service({manifest_url(c.manifest)}, ended);
    EventLog events;
    auto installed = service.download_and_install(offer_of(service), events.sink(), std::nullopt);
    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.error(), ::testing::HasSubstr(c.failure));
    EXPECT_THAT(events.order_faults, ::testing::IsEmpty());
    EXPECT_EQ(events.finished, c.finished);
    EXPECT_THAT(ended.codes, ::testing::IsEmpty());
    EXPECT_FALSE(testing::marker_appears(std::chrono::seconds(0)));
  }
  // A detached installer would have needed a moment to leave its marker.
  EXPECT_FALSE(testing::marker_appears(std::chrono::seconds(1)));
}

TEST_F(UpdateInstall, ADownloadThatGoesQuietFailsInsteadOfWaitingForEver) {
  testing::RecordedEnd ended;
  auto service = testing::make_recording_service({manifest_url("stalled-download")}, ended,
                                                 testing::test_pubkey(), 2s);
  EventLog events;
  const auto began = std::chrono::steady_clock::now();
  auto installed = service.download_and_install(offer_of(service), events.sink(), std::nullopt);
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error(), ::testing::StartsWith("não foi possível baixar o instalador: "));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
  EXPECT_FALSE(events.started);
  EXPECT_THAT(ended.codes, ::testing::IsEmpty());
}

TEST_F(UpdateInstall, RefusesAReleasedOfferAndABrokenKeyBeforeDownloading) {
  testing::RecordedEnd ended;
  auto service = testing::make_recording_service({manifest_url("good")}, ended);
  std::uint32_t rid = offer_of(service);
  EXPECT_TRUE(service.release(rid));
  EXPECT_FALSE(service.release(rid));
  EventLog events;
  auto installed = service.download_and_install(rid, events.sink(), std::nullopt);
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error(), ::testing::HasSubstr("não está mais disponível"));

  auto broken = testing::make_recording_service({manifest_url("good")}, ended, "bm90IGEga2V5");
  installed = broken.download_and_install(offer_of(broken), events.sink(), std::nullopt);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "a chave pública de atualização é inválida.");
  EXPECT_FALSE(events.started);
  EXPECT_THAT(ended.codes, ::testing::IsEmpty());
}

// The whole install path of the program's own updater, in a child process: it must end that
// process with code 0 once the installer runs.
void install_with_platform_updater() {
  auto service = make_platform_updater({{manifest_url("good")}, testing::test_pubkey(), "0.1.0"});
  auto offer = service->check(15000ms);
  if (!offer || !offer->has_value())
    std::exit(3);
  std::uint64_t progress = 0;
  std::ostringstream log;
  auto installed =
      service->download_and_install((*offer)->rid,
                                    [&](const DownloadEvent& event) {
                                      switch (event.kind) {
                                        case DownloadEvent::Kind::started:
                                          log << "Started " << event.length.value_or(0);
                                          break;
                                        case DownloadEvent::Kind::progress:
                                          progress += event.length.value_or(0);
                                          break;
                                        case DownloadEvent::Kind::finished:
                                          log << "; Progress " << progress << "; Finished";
                                          std::cerr << log.str() << std::endl;
                                          break;
                                      }
                                    },
                                    std::nullopt);
  std::cerr << "returned: " << (installed ? "ok" : installed.error()) << std::endl;
  std::exit(4);
}

TEST_F(UpdateInstall, ProgramEndsWithZeroAfterStartingTheInstaller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(install_with_platform_updater(), ::testing::ExitedWithCode(0),
              "Started 300100; Progress 300100; Finished");
  EXPECT_TRUE(testing::marker_appears());
}

}  // namespace
}  // namespace wendrel::updater
