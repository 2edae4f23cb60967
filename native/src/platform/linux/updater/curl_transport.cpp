#include "platform/linux/updater/curl_transport.h"

#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace wendrel::updater::posix {
namespace {

struct Transfer {
  CURL* handle;
  TransferReceiver& receiver;
  bool begun = false;
  // Why the transfer was ended from inside a callback; exceptions must not cross libcurl's C
  // frames.
  std::optional<TransferFailure> stop;

  Status begin() {
    if (begun)
      return {};
    begun = true;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> content_length;
    if (length >= 0)
      content_length = static_cast<std::uint64_t>(length);
    return receiver.begin(status, content_length);
  }

  // Hands the body's next piece (none once the transfer is complete) to the receiver; false
  // when the transfer must end, with the reason in `stop`.
  bool deliver(std::span<const std::uint8_t> bytes) {
    try {
      Status taken = begin();
      if (taken && !bytes.empty())
        taken = receiver.data(bytes);
      if (!taken)
        stop = TransferFailure{TransferFailure::Kind::refused, taken.error()};
    } catch (const std::exception& error) {
      stop = TransferFailure{TransferFailure::Kind::failed,
                             std::string("the response could not be kept: ") + error.what()};
    }
    return !stop;
  }
};

size_t receive(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const size_t length = size * count;
  return transfer.deliver({reinterpret_cast<const std::uint8_t*>(data), length}) ? length : 0;
}

}  // namespace

CurlTransport::CurlTransport(std::chrono::seconds stall_limit) : stall_limit_(stall_limit) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<TransferFailure> CurlTransport::get(std::string_view url,
                                                  std::optional<std::chrono::milliseconds> timeout,
                                                  TransferReceiver& receiver) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle)
    return TransferFailure{TransferFailure::Kind::failed, "libcurl could not start a transfer"};
  CURL* curl = handle.get();
  const std::string address(url);
  char error_text[CURL_ERROR_SIZE] = {};
  Transfer transfer{curl, receiver, false, std::nullopt};

  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Wendrel updater");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  const long stall_seconds = static_cast<long>(stall_limit_.count());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, stall_seconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_seconds);
  if (timeout)
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout->count()));
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
  }

  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK && !transfer.deliver({}))
    return transfer.stop;
  if (code == CURLE_OK)
    return std::nullopt;
  if (transfer.stop)
    return transfer.stop;
  std::string text = error_text[0] ? error_text : curl_easy_strerror(code);
  return TransferFailure{
      code == CURLE_PARTIAL_FILE ? TransferFailure::Kind::cut_short : TransferFailure::Kind::failed,
      text};
}

}  // namespace wendrel::updater::posix
