#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "updater/semantic_version.h"
#include "updater/update_manifest.h"
#include "updater/updater_platform.h"

namespace wendrel::updater {

// How much a host may send, and for how long, before a transfer is refused.
struct DownloadLimits {
  // A manifest is a few kilobytes.
  std::uint64_t manifest_bytes = std::uint64_t{1} << 20;
  // The build's WENDREL_UPDATE_INSTALLER_LIMIT_MIB.
  std::uint64_t installer_bytes = installer_size_limit();
  // A transfer must be complete within `set_up_time` plus its size (the announced size, else
  // the limit) at this speed, so that a host that trickles cannot hold it for ever. 64 KiB/s
  // is slower than any connection that could bring an installer in reasonable time: an 80 MiB
  // installer may take 21 minutes, one at the 512 MiB limit 2 h 17 min.
  std::uint64_t slowest_bytes_per_second = 64 * 1024;
  std::chrono::milliseconds set_up_time{30000};

  static std::uint64_t installer_size_limit();
};

struct UpdaterSettings {
  // HTTPS endpoints of the update manifest, tried in order.
  std::vector<std::string> endpoints;
  // The minisign public-key file in Base64 (152 characters).
  std::string pubkey;
  // The running program's version, compared with the manifest's.
  std::string current_version;
  DownloadLimits limits = {};
};

// A newer version found by a check, held under `rid` until installed or released.
struct UpdateOffer {
  std::uint32_t rid = 0;
  std::string current_version;
  std::string version;
  std::optional<std::string> body;
  std::optional<std::string> date;
};

// Download progress, in the order it happens.
struct DownloadEvent {
  enum class Kind { started, progress, finished };
  Kind kind;
  // started: the announced size, if any; progress: the bytes of this piece.
  std::optional<std::uint64_t> length;
};

// Checks for, downloads, verifies and installs updates. Every call blocks on the network:
// run it on a worker, never on the main thread. Safe to call from several threads.
class UpdaterService {
 public:
  UpdaterService(UpdaterSettings settings, UpdaterPlatform platform);

  // None when no newer version is offered. Failures are texts for the user.
  Result<std::optional<UpdateOffer>> check(std::optional<std::chrono::milliseconds> timeout);

  // Downloads the offer's installer with progress, verifies its signature against the
  // configured key, starts it and ends the process with code 0. Returns only on failure
  // (or, when the platform's end_process returns, after a successful start).
  Status download_and_install(std::uint32_t rid,
                              const std::function<void(const DownloadEvent&)>& on_event,
                              std::optional<std::chrono::milliseconds> timeout);

  // Forgets an offer; false when `rid` names none.
  bool release(std::uint32_t rid);

 private:
  // None when the host answers 204 No Content: it has nothing to offer this version.
  Result<std::optional<std::string>> fetch_manifest(
      const std::string& endpoint, std::optional<std::chrono::milliseconds> timeout);
  std::optional<UpdateRelease> pending_release(std::uint32_t rid);

  UpdaterSettings settings_;
  UpdaterPlatform platform_;
  std::mutex offers_lock_;
  std::map<std::uint32_t, UpdateRelease> offers_;
  std::uint32_t last_rid_ = 0;
};

}  // namespace wendrel::updater
