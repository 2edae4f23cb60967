#include <unistd.h>

#include <filesystem>
#include <fstream>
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
    // Told to wait for this process to end and to start the program again afterwards.
    EXPECT_THAT(
        testing::marker_appears(),
        ::testing::Optional(::testing::EndsWith(" --restart-after " + std::to_string(::getpid()))));
    testing::expect_started_installer_then_clear();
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
       "o servidor anunciou um instalador de 4611686018427387904 bytes, acima do limite de 512 "
       "MiB.",
       false},
      // The transport stops at the announced size, so the file is not the one signed.
      {"understated-download", "a assinatura não confere com o instalador baixado.", true},
      {"missing-file", "o servidor respondeu com o código HTTP 404 ao baixar o instalador", false},
      {"foreign-key", ") e não pela chave de atualização do Wendrel (", true},
      {"other-bytes", "a assinatura não confere com o instalador baixado.", true},
      {"tampered-comment", "o comentário confiável da assinatura do instalador foi alterado.",
       true},
      {"malformed-signature", "a assinatura do instalador está malformada.", true},
      {"unstartable", "não foi possível iniciar o instalador: Exec format error", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    testing::RecordedEnd ended;
    auto service = testing::make_recording_service({manifest_url(c.manifest)}, ended);
    EventLog events;
    auto installed = service.download_and_install(offer_of(service), events.sink(), std::nullopt);
    EXPECT_FALSE(installed);
    if (installed)
      continue;
    EXPECT_THAT(installed.error(), ::testing::HasSubstr(c.failure));
    EXPECT_THAT(events.order_faults, ::testing::IsEmpty());
    EXPECT_EQ(events.finished, c.finished);
    EXPECT_THAT(ended.codes, ::testing::IsEmpty());
    EXPECT_FALSE(testing::marker_appears(std::chrono::seconds(0)));
    EXPECT_THAT(testing::temporary_entries(), ::testing::IsEmpty());
  }
  // A detached installer would have needed a moment to leave its marker.
  EXPECT_FALSE(testing::marker_appears(std::chrono::seconds(1)));
}

struct LimitCase {
  const char* manifest;
  DownloadLimits limits;
  const char* failure;
};

DownloadLimits installer_limit(std::uint64_t bytes) {
  DownloadLimits limits;
  limits.installer_bytes = bytes;
  return limits;
}

// 1 s to set up and 1 MiB/s: 300100 bytes are due within 1.3 s.
DownloadLimits quick_limits() {
  DownloadLimits limits;
  limits.slowest_bytes_per_second = 1 << 20;
  limits.set_up_time = 1000ms;
  return limits;
}

TEST_F(UpdateInstall, RefusesAnInstallerPastItsSizeOrTimeLimit) {
  const LimitCase cases[] = {
      {"good", installer_limit(262144),
       "o servidor anunciou um instalador de 300100 bytes, acima do limite de 262144 bytes."},
      {"unsized-download", installer_limit(262144),
       "o instalador passa do limite de 262144 bytes."},
      // The host needs 20 s to send it all.
      {"trickled-download", quick_limits(),
       "o download do instalador não terminou no tempo máximo de 2 s ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    testing::RecordedEnd ended;
    auto service = testing::make_recording_service(
        {manifest_url(c.manifest)}, ended, testing::test_pubkey(), posix::kStallLimit, c.limits);
    EventLog events;
    const auto began = std::chrono::steady_clock::now();
    auto installed = service.download_and_install(offer_of(service), events.sink(), std::nullopt);
    EXPECT_FALSE(installed);
    if (installed)
      continue;
    EXPECT_THAT(installed.error(), ::testing::HasSubstr(c.failure));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);
    EXPECT_THAT(events.order_faults, ::testing::IsEmpty());
    EXPECT_FALSE(events.finished);
    EXPECT_THAT(ended.codes, ::testing::IsEmpty());
    EXPECT_THAT(testing::temporary_entries(), ::testing::IsEmpty());
  }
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
  testing::expect_started_installer_then_clear();
}

enum class Entry { our_folder, foreign_folder, link_to_our_folder, our_file };

struct LeftoverCase {
  const char* name;
  Entry entry;
  bool removed;
};

TEST(InstallerLeftovers, OnlyFoldersOfTheInstallersPatternThatAreOursAreRemoved) {
  const LeftoverCase cases[] = {
      {"wendrel-update-Ab12Cd", Entry::our_folder, true},
      {"wendrel-update-zzzzzz", Entry::our_folder, true},
      {"wendrel-update-Ef34Gh", Entry::foreign_folder, false},
      {"wendrel-update-Ij56Kl", Entry::link_to_our_folder, false},
      {"wendrel-update-Mn78Op", Entry::our_file, false},
      {"wendrel-update-Qr90S", Entry::our_folder, false},
      {"wendrel-update-Qr90Stu", Entry::our_folder, false},
      {"wendrel-update-Qr.0St", Entry::our_folder, false},
      {"wendrel-update-tests.Uv12Wx", Entry::our_folder, false},
      {"wendrel-updates.Uv12Wx", Entry::our_folder, false},
  };
  const auto folder = testing::temporary_folder();
  const auto link_target = folder / "link-target";
  std::filesystem::create_directory(link_target);
  std::vector<const LeftoverCase*> made;
  for (const auto& c : cases) {
    const auto path = folder / c.name;
    switch (c.entry) {
      case Entry::our_folder:
        std::filesystem::create_directories(path / "inner");
        std::ofstream(path / "wendrel-0.2.0.sh") << "#!/bin/sh\n";
        break;
      case Entry::foreign_folder:
        std::filesystem::create_directory(path);
        if (::chown(path.c_str(), 65534, 65534) != 0) {
          std::cout << "not run (cannot give a folder to another user): " << c.name << "\n";
          std::filesystem::remove(path);
          continue;
        }
        break;
      case Entry::link_to_our_folder:
        std::filesystem::create_directory_symlink(link_target, path);
        break;
      case Entry::our_file:
        std::ofstream(path) << "not a folder";
        break;
    }
    made.push_back(&c);
  }

  remove_installer_leftovers();

  for (const auto* c : made) {
    SCOPED_TRACE(c->name);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder / c->name)),
              !c->removed);
    std::filesystem::remove_all(folder / c->name);
  }
  EXPECT_TRUE(std::filesystem::is_directory(link_target));
  std::filesystem::remove_all(link_target);
}

}  // namespace
}  // namespace wendrel::updater
