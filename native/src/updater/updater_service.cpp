/*
 * Checks the configured manifest endpoints in order, keeps each newer release it finds under a
 * numeric id, and later downloads that release's installer, verifies its minisign signature and
 * launches it before ending the process. Both downloads go through the platform transport into a
 * LimitedBody receiver. That receiver refuses a body while it streams, on a bad status, on its
 * size or on elapsed time; the installer's receiver also reports progress. offers_ and last_rid_
 * are shared by check, pending_release and release and are touched only under offers_lock_.
 * download_and_install needs an id from an earlier check that has not been released.
 */
#include "updater/updater_service.h"

#include <algorithm>
#include <chrono>

namespace wendrel::updater {
namespace {

// Any 2xx code counts as success, so a 204 passes here and fetch_manifest tells it apart
// afterwards.
bool is_success(long status) {
  return status >= 200 && status < 300;
}

constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;

// Whole mebibytes read better in a message: 512 << 20 gives "512 MiB", while 1000 gives "1000
// bytes".
std::string size_text(std::uint64_t bytes) {
  if (bytes % kMebibyte == 0)
    return std::to_string(bytes / kMebibyte) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The announced total is shown only when the server sent one, for example 500 received of 1000
// announced, or just 500 when nothing was announced.
std::string received_text(std::uint64_t received, std::optional<std::uint64_t> announced) {
  std::string text = "(" + std::to_string(received);
  if (announced)
    text += " de " + std::to_string(*announced);
  return text + " bytes recebidos)";
}

// What a body is called in the texts of its failures.
struct BodyName {
  // "instalador": "o instalador", "um instalador", "o download do instalador".
  std::string_view noun;
  // What a status other than success means for this body.
  std::string (*status_text)(long status);
};

const BodyName kManifest{"manifesto de atualização", [](long status) {
                           return "o servidor de atualizações respondeu com o código HTTP " +
                                  std::to_string(status) + ".";
                         }};
const BodyName kInstaller{"instalador", [](long status) {
                            return "o servidor respondeu com o código HTTP " +
                                   std::to_string(status) + " ao baixar o instalador.";
                          }};

// Keeps a response body of at most `limit` bytes, refusing it as soon as it cannot be kept:
// the status is not a success, the size announced or received passes the limit, or the body
// takes longer than the limits allow for its size.
class LimitedBody : public TransferReceiver {
 public:
  // Until begin learns an announced size, the time allowed is computed from the limit itself. With
  // the defaults, the 1 MiB manifest limit gives 30 s + 1048576 / 65536 s = 46 s.
  LimitedBody(const BodyName& name, std::uint64_t limit, const DownloadLimits& limits)
      : name_(name),
        limit_(limit),
        limits_(limits),
        started_(std::chrono::steady_clock::now()),
        allowed_(time_allowed(limit)) {}

  Status begin(long status, std::optional<std::uint64_t> content_length) override {
    status_ = status;
    if (!is_success(status))
      return fail(name_.status_text(status));
    // A zero announcement is treated as no announcement. The time allowed then stays based on the
    // limit, and download_and_install skips its received-versus-announced check.
    if (content_length == 0)
      content_length.reset();
    // Comparing an empty optional with a number yields false, so an unannounced size never fails
    // here; only data's running check can then refuse it.
    if (content_length > limit_) {
      return fail("o servidor anunciou um " + std::string(name_.noun) + " de " +
                  std::to_string(*content_length) + " bytes, acima do limite de " +
                  size_text(limit_) + ".");
    }
    content_length_ = content_length;
    if (content_length) {
      // A smaller announced size shortens the deadline, and the buffer is reserved once because
      // the size is known not to pass the limit.
      allowed_ = time_allowed(*content_length);
      bytes_.reserve(*content_length);
    }
    return {};
  }

  Status data(std::span<const std::uint8_t> bytes) override {
    // Written as a subtraction so the sum cannot overflow; bytes_ never exceeds limit_, so the
    // subtraction cannot wrap.
    if (bytes.size() > limit_ - bytes_.size())
      return fail("o " + std::string(name_.noun) + " passa do limite de " + size_text(limit_) +
                  ".");
    // Elapsed time is measured from construction, not from begin, so connection set-up counts
    // against the allowance. A stalled host that sends nothing is caught here only when another
    // piece arrives.
    if (std::chrono::steady_clock::now() - started_ > allowed_) {
      auto seconds = std::chrono::ceil<std::chrono::seconds>(allowed_).count();
      return fail("o download do " + std::string(name_.noun) + " não terminou no tempo máximo de " +
                  std::to_string(seconds) + " s " + received_text(bytes_.size(), content_length_) +
                  ".");
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }

  long status() const { return status_; }
  std::optional<std::uint64_t> content_length() const { return content_length_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  // The allowance is set_up_time plus size divided by the slowest speed. For example, 2 MiB at 64
  // KiB/s adds 32 s to the 30 s default.
  std::chrono::nanoseconds time_allowed(std::uint64_t size) const {
    auto transfer = std::chrono::duration<double>(
        static_cast<double>(size) / static_cast<double>(limits_.slowest_bytes_per_second));
    return limits_.set_up_time + std::chrono::duration_cast<std::chrono::nanoseconds>(transfer);
  }

  const BodyName& name_;
  std::uint64_t limit_;
  const DownloadLimits& limits_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::nanoseconds allowed_;
  long status_ = 0;
  std::optional<std::uint64_t> content_length_;
  std::vector<std::uint8_t> bytes_;
};

// Keeps the installer and reports each piece as it arrives; the bytes are looked at only once
// the whole file is in and its signature has been checked.
class InstallerCollector final : public LimitedBody {
 public:
  // The event callback is held by reference, so the caller's function must outlive the collector;
  // download_and_install keeps both within one call.
  InstallerCollector(const DownloadLimits& limits,
                     const std::function<void(const DownloadEvent&)>& on_event)
      : LimitedBody(kInstaller, limits.installer_bytes, limits), on_event_(on_event) {}

  Status begin(long status, std::optional<std::uint64_t> content_length) override {
    Status begun = LimitedBody::begin(status, content_length);
    // Events fire only for accepted calls, so a refused status or an oversized piece reports
    // nothing. The started event carries the announced size after a zero has been cleared.
    if (begun)
      on_event_({DownloadEvent::Kind::started, this->content_length()});
    return begun;
  }

  Status data(std::span<const std::uint8_t> bytes) override {
    Status kept = LimitedBody::data(bytes);
    if (kept)
      on_event_({DownloadEvent::Kind::progress, bytes.size()});
    return kept;
  }

 private:
  const std::function<void(const DownloadEvent&)>& on_event_;
};

// The URL's last path segment when it is a plain file name, so the installer keeps its name;
// anything else that could reach outside the download folder gets a fixed name.
std::string installer_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  // With no slash, rfind returns npos and npos + 1 wraps to 0, so the whole remaining text becomes
  // the candidate name.
  std::string_view name = url.substr(url.rfind('/') + 1);
  // A leading dot rejects ".", "..", and hidden names. A URL ending in "/" gives an empty name,
  // and any character outside the listed set also falls back to the fixed name.
  bool plain =
      !name.empty() && name.front() != '.' && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
      });
  return plain ? std::string(name) : std::string("wendrel-update");
}

std::string cut_short_text(std::uint64_t received, std::optional<std::uint64_t> announced) {
  return "o download do instalador foi interrompido antes do fim " +
         received_text(received, announced) + ".";
}

}  // namespace

std::uint64_t DownloadLimits::installer_size_limit() {
  return std::uint64_t{WENDREL_UPDATE_INSTALLER_LIMIT_MIB} * kMebibyte;
}

UpdaterService::UpdaterService(UpdaterSettings settings, UpdaterPlatform platform)
    : settings_(std::move(settings)), platform_(std::move(platform)) {}

Result<std::optional<std::string>> UpdaterService::fetch_manifest(
    const std::string& endpoint, std::optional<std::chrono::milliseconds> timeout) {
  // Checked before any transfer, so a plain-HTTP endpoint never reaches the transport.
  if (!is_https_url(endpoint)) {
    return fail("o endereço do servidor de atualizações não usa HTTPS: " + endpoint);
  }
  LimitedBody manifest(kManifest, settings_.limits.manifest_bytes, settings_.limits);
  if (auto failure = platform_.transport->get(endpoint, timeout, manifest)) {
    // A refused transfer's text is returned unchanged; every other failure kind gets the
    // connection prefix.
    if (failure->kind == TransferFailure::Kind::refused)
      return fail(failure->text);
    return fail("não foi possível falar com o servidor de atualizações: " + failure->text);
  }
  // A 204 means nothing is offered for this version and becomes an empty optional rather than a
  // failure. Any other success with an empty body is a failure.
  if (manifest.status() == 204)
    return std::optional<std::string>();
  if (manifest.bytes().empty()) {
    return fail("o servidor de atualizações enviou uma resposta vazia (HTTP " +
                std::to_string(manifest.status()) + ") em vez do manifesto.");
  }
  return std::optional<std::string>(std::in_place, manifest.bytes().begin(),
                                    manifest.bytes().end());
}

Result<std::optional<UpdateOffer>> UpdaterService::check(
    std::optional<std::chrono::milliseconds> timeout) {
  auto current = SemanticVersion::parse(settings_.current_version);
  if (!current)
    return fail("a versão do programa não é válida: " + settings_.current_version);
  if (settings_.endpoints.empty())
    return fail("nenhum servidor de atualizações configurado.");

  std::string last_failure;
  // Only fetch failures move on to the next endpoint. A 204, a manifest that does not parse or one
  // that offers nothing ends the check at the first endpoint that answered.
  for (const auto& endpoint : settings_.endpoints) {
    auto manifest = fetch_manifest(endpoint, timeout);
    if (!manifest) {
      last_failure = manifest.error();
      continue;
    }
    if (!*manifest)
      return std::optional<UpdateOffer>();
    auto release = parse_update_manifest(**manifest, platform_.target, *current);
    if (!release)
      return fail(release.error());
    if (!*release)
      return std::optional<UpdateOffer>();

    UpdateOffer offer;
    offer.current_version = settings_.current_version;
    offer.version = (*release)->version_text;
    offer.body = (*release)->notes;
    offer.date = (*release)->date;
    // The lock covers both the id increment and the insertion, so concurrent checks never hand out
    // the same rid.
    std::lock_guard lock(offers_lock_);
    offer.rid = ++last_rid_;
    offers_.emplace(offer.rid, std::move(**release));
    return std::optional<UpdateOffer>(std::move(offer));
  }
  // Reached only when every endpoint failed to fetch; the user sees the last endpoint's text.
  return fail(last_failure);
}

std::optional<UpdateRelease> UpdaterService::pending_release(std::uint32_t rid) {
  std::lock_guard lock(offers_lock_);
  auto found = offers_.find(rid);
  if (found == offers_.end())
    return std::nullopt;
  // Returns a copy taken under the lock, so the long download that follows does not hold
  // offers_lock_. A concurrent release cannot invalidate the copy.
  return found->second;
}

bool UpdaterService::release(std::uint32_t rid) {
  std::lock_guard lock(offers_lock_);
  return offers_.erase(rid) > 0;
}

Status UpdaterService::download_and_install(
    std::uint32_t rid, const std::function<void(const DownloadEvent&)>& on_event,
    std::optional<std::chrono::milliseconds> timeout) {
  auto release = pending_release(rid);
  if (!release)
    return fail("esta atualização não está mais disponível; verifique de novo.");
  // The key is parsed before downloading, so a bad configured key fails without transferring the
  // installer.
  auto key = parse_minisign_public_key(settings_.pubkey);
  if (!key)
    return fail(key.error());

  InstallerCollector collector(settings_.limits, on_event);
  auto failure = platform_.transport->get(release->url, timeout, collector);
  std::uint64_t received = collector.bytes().size();
  if (failure) {
    switch (failure->kind) {
      case TransferFailure::Kind::refused:
        return fail(failure->text);
      case TransferFailure::Kind::cut_short:
        return fail(cut_short_text(received, collector.content_length()));
      case TransferFailure::Kind::failed:
        break;
    }
    return fail("não foi possível baixar o instalador: " + failure->text);
  }
  // Guards against a transport that ends without error before the announced size arrived, for
  // example 700 of 1000 bytes.
  if (collector.content_length() && received < *collector.content_length()) {
    return fail(cut_short_text(received, collector.content_length()));
  }
  // finished is sent only after the size check, so the page never sees it for a short download.
  // Verification and launch may still fail after it.
  on_event({DownloadEvent::Kind::finished, std::nullopt});

  // The signature is checked on the bytes in memory before anything is written or launched.
  if (auto verified =
          verify_minisign(collector.bytes(), release->signature, *key, *platform_.crypto);
      !verified) {
    return fail(verified.error());
  }
  if (auto launched =
          platform_.launcher->launch(collector.bytes(), installer_file_name(release->url));
      !launched) {
    return fail(launched.error());
  }
  // The success return is reached only if the platform's end_process comes back.
  platform_.end_process(0);
  return {};
}

}  // namespace wendrel::updater
