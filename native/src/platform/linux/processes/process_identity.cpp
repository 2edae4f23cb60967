#include "platform/linux/processes/process_identity.h"

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <fstream>
#include <memory>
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

// The link that names a process's pid namespace ("pid:[4026531836]"); empty when it cannot be
// read. Read for every process of the system at each listing, so without std::filesystem's
// allocations and second system call.
std::string_view pid_namespace_of(const std::string& proc_entry, std::array<char, 64>& link) {
  const std::string path = proc_entry + "/ns/pid";
  const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
  if (length <= 0 || static_cast<std::size_t>(length) == link.size()) {
    return {};
  }
  return std::string_view(link.data(), static_cast<std::size_t>(length));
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
  // Stat and the executable's link tell a kernel thread or another program more cheaply than
  // status tells the namespace.
  if (runs(reported.pid, reported)) {
    const auto levels = namespace_pids(proc_root_ / std::to_string(reported.pid), reported.pid);
    if (levels && levels->size() == 1) {
      return reported.pid;
    }
  }
  if (reported.binary.empty() && reported.flatpak_app_id.empty()) {
    // Nothing to tell one sandbox's process from another's.
    return std::nullopt;
  }
  std::vector<std::uint32_t> owners = sandboxed_candidates(reported.pid);
  std::erase_if(owners, [&](std::uint32_t candidate) { return !runs(candidate, reported); });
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
    std::array<char, 64> own_link{};
    const std::string_view own_namespace = pid_namespace_of(proc_root_ / "self", own_link);
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(proc_root_.c_str()), ::closedir);
    while (const dirent* entry = entries ? ::readdir(entries.get()) : nullptr) {
      const auto pid = process_id_of(entry->d_name);
      if (!pid) {
        continue;
      }
      const std::string process_entry = proc_root_ / entry->d_name;
      // Most processes share our namespace, which the link tells more cheaply than status.
      std::array<char, 64> link{};
      if (!own_namespace.empty() && pid_namespace_of(process_entry, link) == own_namespace) {
        continue;
      }
      const auto levels = namespace_pids(process_entry, *pid);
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
