#include "update_host.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/updater/curl_transport.h"
#include "platform/linux/updater/executable_launcher.h"
#include "platform/linux/updater/sodium_crypto.h"
#include "updater/platform_updater.h"

namespace wendrel::updater::testing {
namespace {

std::string required_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) {
    throw std::runtime_error(std::string(name) +
                             " is not set: run these tests through scripts/tiers/70-updates");
  }
  return value;
}

// Gives the test process its own TMPDIR and checks, at the end, that nothing was left in it.
constexpr const char* kOwnFolderVariable = "WENDREL_UPDATE_TESTS_TMPDIR";

class PrivateTemporaryFolder final : public ::testing::Environment {
 public:
  void SetUp() override {
    // A death test's child runs in its parent's folder.
    const char* inherited = std::getenv(kOwnFolderVariable);
    if (inherited && *inherited)
      return;
    const char* outer = std::getenv("TMPDIR");
    if (outer)
      outer_ = outer;
    std::string folder =
        (std::filesystem::path(outer && *outer ? outer : "/tmp") / "wendrel-update-tests.XXXXXX")
            .string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    folder_ = folder;
    ::setenv("TMPDIR", folder_.c_str(), 1);
    ::setenv(kOwnFolderVariable, folder_.c_str(), 1);
  }

  void TearDown() override {
    if (folder_.empty())
      return;
    EXPECT_THAT(temporary_entries(), ::testing::IsEmpty())
        << "left in the temporary folder " << folder_;
    std::filesystem::remove_all(folder_);
    ::unsetenv(kOwnFolderVariable);
    if (outer_)
      ::setenv("TMPDIR", outer_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> outer_;
  std::filesystem::path folder_;
};

[[maybe_unused]] auto* const private_temporary_folder =
    ::testing::AddGlobalTestEnvironment(new PrivateTemporaryFolder);

}  // namespace

std::filesystem::path temporary_folder() {
  return required_env("TMPDIR");
}

std::vector<std::string> temporary_entries() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temporary_folder()))
    names.push_back(entry.path().filename().string());
  return names;
}

void expect_started_installer_then_clear() {
  EXPECT_THAT(temporary_entries(),
              ::testing::ElementsAre(::testing::StartsWith("wendrel-update-")));
  remove_installer_leftovers();
  EXPECT_THAT(temporary_entries(), ::testing::IsEmpty());
}

std::string host_base() {
  return required_env("WENDREL_UPDATE_TEST_BASE");
}
std::string untrusted_host_base() {
  return required_env("WENDREL_UPDATE_TEST_UNTRUSTED_BASE");
}
std::string test_pubkey() {
  return required_env("WENDREL_UPDATE_TEST_PUBKEY");
}
std::filesystem::path install_marker() {
  return required_env("WENDREL_UPDATE_TEST_MARKER");
}

std::string manifest_url(const std::string& case_name) {
  return host_base() + "/" + case_name + "/wendrel/updates/latest.json";
}

UpdaterService make_recording_service(std::vector<std::string> endpoints, RecordedEnd& ended,
                                      std::string pubkey, std::chrono::seconds stall_limit,
                                      DownloadLimits limits) {
  UpdaterPlatform platform;
  platform.target = "linux-x86_64";
  platform.transport = std::make_unique<posix::CurlTransport>(stall_limit);
  platform.crypto = std::make_unique<posix::SodiumCrypto>();
  platform.launcher = std::make_unique<posix::ExecutableLauncher>();
  platform.end_process = [&ended](int code) { ended.codes.push_back(code); };
  return UpdaterService({std::move(endpoints), std::move(pubkey), "0.1.0", limits},
                        std::move(platform));
}

std::optional<std::string> marker_appears(std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream marker(install_marker());
    std::string line;
    // The installer may have created the file and not yet written its line.
    if (marker && std::getline(marker, line) && !marker.eof())
      return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace wendrel::updater::testing
