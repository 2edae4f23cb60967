#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "updater/minisign.h"

namespace wendrel::updater {

// What an HTTPS transfer tells its receiver, in this order: the status and announced size
// once the headers are in, then each piece of the body. A failure from either ends the
// transfer at once.
class TransferReceiver {
 public:
  virtual ~TransferReceiver() = default;
  virtual Status begin(long status, std::optional<std::uint64_t> content_length) = 0;
  virtual Status data(std::span<const std::uint8_t> bytes) = 0;
};

struct TransferFailure {
  enum class Kind {
    // The host could not be reached or the transfer broke; `text` is the transport's.
    failed,
    // The connection ended before the announced size was received.
    cut_short,
    // The receiver ended the transfer; `text` is the receiver's own.
    refused,
  };
  Kind kind = Kind::failed;
  std::string text;
};

// HTTPS GET with the server's certificate checked; redirects are followed to HTTPS only.
class UpdateTransport {
 public:
  virtual ~UpdateTransport() = default;
  virtual std::optional<TransferFailure> get(std::string_view url,
                                             std::optional<std::chrono::milliseconds> timeout,
                                             TransferReceiver& receiver) = 0;
};

// Starts an installer whose signature has already been verified.
class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  virtual Status launch(std::span<const std::uint8_t> verified_installer,
                        std::string_view file_name) = 0;
};

struct UpdaterPlatform {
  // The manifest's key for this platform, such as "linux-x86_64".
  std::string target;
  std::unique_ptr<UpdateTransport> transport;
  std::unique_ptr<SignatureCrypto> crypto;
  std::unique_ptr<InstallerLauncher> launcher;
  // Ends the process at once with the given code; does not return.
  std::function<void(int)> end_process;
};

}  // namespace wendrel::updater
