#pragma once

#include <chrono>

#include "updater/updater_platform.h"

namespace wendrel::updater::posix {

// A transfer that brings no byte for this long has stalled and fails, so that a download
// without a time-out of its own cannot wait for ever on a server that went quiet.
inline constexpr std::chrono::seconds kStallLimit{30};

// HTTPS only, certificates checked against the system's roots (or the bundle that
// SSL_CERT_FILE names, as OpenSSL programs do), redirects followed to HTTPS only.
class CurlTransport final : public UpdateTransport {
 public:
  explicit CurlTransport(std::chrono::seconds stall_limit = kStallLimit);
  std::optional<TransferFailure> get(std::string_view url,
                                     std::optional<std::chrono::milliseconds> timeout,
                                     TransferReceiver& receiver) override;

 private:
  std::chrono::seconds stall_limit_;
};

}  // namespace wendrel::updater::posix
