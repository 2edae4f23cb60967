#include "updater/platform_updater.h"

#include "platform/linux/updater/curl_transport.h"
#include "platform/linux/updater/executable_launcher.h"
#include "platform/linux/updater/sodium_crypto.h"

namespace wendrel::updater {
namespace {

constexpr const char* machine_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
#error "unknown processor for the update manifest's platform key"
#endif
}

}  // namespace

std::unique_ptr<UpdaterService> make_platform_updater(UpdaterSettings settings) {
  UpdaterPlatform platform;
  platform.target = std::string("linux-") + machine_name();
  platform.transport = std::make_unique<posix::CurlTransport>();
  platform.crypto = std::make_unique<posix::SodiumCrypto>();
  platform.launcher = std::make_unique<posix::ExecutableLauncher>();
  platform.end_process = [](int code) { posix::end_process_now(code); };
  return std::make_unique<UpdaterService>(std::move(settings), std::move(platform));
}

void remove_installer_leftovers() {
  posix::remove_installer_leftovers();
}

}  // namespace wendrel::updater
