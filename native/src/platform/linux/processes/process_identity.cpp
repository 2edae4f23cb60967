#include "platform/linux/processes/process_identity.h"

#include <charconv>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/linux/processes/proc_entries.h"

namespace wendrel::processes {
namespace {

namespace fs = std::filesystem;

// The kernel keeps this many bytes of a command name (TASK_COMM_LEN less its terminator).
constexpr std::size_t kCommandNameBytes = 15;

// The pids of a process in each pid namespace, ours first and its own last; none when it has
// ended. A kernel without the NSpid line has no namespaces to tell: the pid alone.
std::optional<std::vector<std::uint32_t>> namespace_pids(const fs::path& proc_entry,
                                                         std::uint32_t pid) {
  std::ifstream file(proc_entry / "status");
  std::string status;
  if (!std::getline(file, status, '\0')) {
    return std::nullopt;
  }
  constexpr std::string_view kLabel = "\nNSpid:";
  const std::size_t label = status.find(kLabel);
  if (label == std::string::npos) {
    return std::vector<std::uint32_t>{pid};
  }
  std::vector<std::uint32_t> pids;
  const char* cursor = status.data() + label + kLabel.size();
  const char* const end = status.data() + status.size();
  while (cursor < end && *cursor != '\n') {
    if (*cursor == ' ' || *cursor == '\t') {
      ++cursor;
      continue;
    }
    std::uint32_t value = 0;
    const auto [last, error] = std::from_chars(cursor, end, value);
    if (error != std::errc{}) {
      return std::nullopt;
    }
    pids.push_back(value);
    cursor = last;
  }
  if (pids.empty()) {
    return std::nullopt;
  }
  return pids;
}

// The app id that Flatpak writes into the sandbox it starts, as "name=" of "[Application]".
std::optional<std::string> flatpak_app_id(const fs::path& proc_entry) {
  std::ifstream file(proc_entry / "root" / ".flatpak-info");
  std::string line;
  bool in_application = false;
  while (std::getline(file, line)) {
    if (line.starts_with('[')) {
      in_application = line == "[Application]";
    } else if (in_application && line.starts_with("name=")) {
      return line.substr(5);
    }
  }
  return std::nullopt;
}

std::optional<std::string> pid_namespace_of(const fs::path& proc_entry) {
  std::error_code error;
  fs::path target = fs::read_symlink(proc_entry / "ns" / "pid", error);
  if (error) {
    return std::nullopt;
  }
  return target.native();
}

}  // namespace

ProcessIdentity::ProcessIdentity(fs::path proc_root) : proc_root_(std::move(proc_root)) {}

std::optional<std::uint32_t> ProcessIdentity::host_pid(const ReportedProcess& reported) const {
  if (reported.pid == 0) {
    return std::nullopt;
  }
  if (reported.pid_from_kernel) {
    return reported.pid;
  }
  const auto levels = namespace_pids(proc_root_ / std::to_string(reported.pid), reported.pid);
  if (levels && levels->size() == 1 && runs(reported.pid, reported)) {
    return reported.pid;
  }
  if (reported.binary.empty() && reported.flatpak_app_id.empty()) {
    // Nothing to tell one sandbox's process from another's.
    return std::nullopt;
  }
  const bool read_before = sandboxed_.has_value();
  std::vector<std::uint32_t> owners = sandboxed_candidates(reported.pid);
  std::erase_if(owners, [&](std::uint32_t candidate) { return !runs(candidate, reported); });
  if (owners.empty() && read_before) {
    // The owner may have started after the processes were read.
    sandboxed_.reset();
    owners = sandboxed_candidates(reported.pid);
    std::erase_if(owners, [&](std::uint32_t candidate) { return !runs(candidate, reported); });
  }
  if (owners.size() != 1) {
    return std::nullopt;
  }
  return owners.front();
}

void ProcessIdentity::forget_sandboxed_processes() {
  sandboxed_.reset();
}

std::vector<std::uint32_t> ProcessIdentity::sandboxed_candidates(std::uint32_t inner_pid) const {
  if (!sandboxed_) {
    sandboxed_.emplace();
    const std::optional<std::string> own_namespace = pid_namespace_of(proc_root_ / "self");
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(proc_root_, error)) {
      const auto pid = process_id_of(entry.path().filename().native());
      if (!pid) {
        continue;
      }
      // Most processes share our namespace, which a link tells more cheaply than status.
      if (own_namespace && pid_namespace_of(entry.path()) == own_namespace) {
        continue;
      }
      const auto levels = namespace_pids(entry.path(), *pid);
      if (levels && levels->size() > 1) {
        sandboxed_->emplace(levels->back(), *pid);
      }
    }
  }
  std::vector<std::uint32_t> candidates;
  const auto [first, last] = sandboxed_->equal_range(inner_pid);
  for (auto candidate = first; candidate != last; ++candidate) {
    // It may have ended, and its pid been taken by another process, since it was read.
    const auto levels =
        namespace_pids(proc_root_ / std::to_string(candidate->second), candidate->second);
    if (levels && levels->size() > 1 && levels->back() == inner_pid) {
      candidates.push_back(candidate->second);
    }
  }
  return candidates;
}

bool ProcessIdentity::runs(std::uint32_t host_pid, const ReportedProcess& reported) const {
  const fs::path entry = proc_root_ / std::to_string(host_pid);
  const std::optional<ProcStat> stat = read_stat(entry / "stat");
  if (!stat || stat->kernel_thread) {
    return false;
  }
  if (!reported.flatpak_app_id.empty()) {
    return flatpak_app_id(entry) == reported.flatpak_app_id;
  }
  if (reported.binary.empty()) {
    return true;
  }
  if (const std::optional<std::string> executable = executable_name(entry / "exe")) {
    return *executable == reported.binary;
  }
  // Another user's process hides its executable; its command name is the executable's, cut.
  return stat->command_name == reported.binary.substr(0, kCommandNameBytes);
}

}  // namespace wendrel::processes
