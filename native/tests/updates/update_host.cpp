#include "update_host.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/linux/updater/curl_transport.h"
#include "platform/linux/updater/executable_launcher.h"
#include "platform/linux/updater/sodium_crypto.h"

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

}  // namespace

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
                                      std::string pubkey, std::chrono::seconds stall_limit) {
  UpdaterPlatform platform;
  platform.target = "linux-x86_64";
  platform.transport = std::make_unique<posix::CurlTransport>(stall_limit);
  platform.crypto = std::make_unique<posix::SodiumCrypto>();
  platform.launcher = std::make_unique<posix::ExecutableLauncher>();
  platform.end_process = [&ended](int code) { ended.codes.push_back(code); };
  return UpdaterService({std::move(endpoints), std::move(pubkey), "0.1.0"}, std::move(platform));
}

bool marker_appears(std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(install_marker()))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace wendrel::updater::testing
