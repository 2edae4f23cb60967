#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/updater/curl_transport.h"
#include "updater/updater_service.h"

namespace wendrel::updater::testing {

// The local HTTPS update host that scripts/update-server runs for these tests.
std::string host_base();
std::string untrusted_host_base();
std::string test_pubkey();
std::filesystem::path install_marker();
std::string manifest_url(const std::string& case_name);

struct RecordedEnd {
  std::vector<int> codes;
};

// The real Linux transport, signature check and launcher, with an end of process that only
// records the code, so a test sees what would have ended the program.
UpdaterService make_recording_service(std::vector<std::string> endpoints, RecordedEnd& ended,
                                      std::string pubkey = test_pubkey(),
                                      std::chrono::seconds stall_limit = posix::kStallLimit,
                                      DownloadLimits limits = {});

// Every test process of these tests has a temporary folder (TMPDIR) of its own, which must be
// empty when the process ends: installers that were started leave their folders there until
// the program's next start, which `remove_installer_leftovers` stands in for.
std::filesystem::path temporary_folder();
// The names in the temporary folder.
std::vector<std::string> temporary_entries();
// After an installer was started: its folder is the one thing in the temporary folder, and
// the program's start-up cleanup removes it.
void expect_started_installer_then_clear();

// Waits (generously) for the detached test installer to leave its marker: a line that reads
// "installed by <its path> <its arguments>". Gives that line, or nothing.
std::optional<std::string> marker_appears(std::chrono::seconds limit = std::chrono::seconds(10));

}  // namespace wendrel::updater::testing
