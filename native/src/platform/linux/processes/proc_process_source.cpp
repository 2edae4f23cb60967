#include "platform/linux/processes/proc_process_source.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "listing/own_process.h"

namespace wendrel::processes {

namespace {

struct ProcStat {
  std::string command_name;
  std::uint32_t parent_process_id = 0;
};

std::optional<std::uint32_t> process_id_of(std::string_view name) {
  std::uint32_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc{} || end != name.data() + name.size() || pid == 0) {
    return std::nullopt;
  }
  return pid;
}

// "PID (comm) STATE PPID ..."; the name may itself hold spaces and parentheses.
std::optional<ProcStat> read_stat(const std::filesystem::path& file_name) {
  std::ifstream file(file_name);
  std::string stat;
  // The whole file (a name may hold a line break). The process may end between the opening and
  // the reading, which then fails (ESRCH): getline reports that as a failed stream, where
  // reading the buffer directly would throw.
  if (!std::getline(file, stat, '\0')) {
    return std::nullopt;
  }
  const std::size_t name_start = stat.find('(');
  const std::size_t name_end = stat.rfind(')');
  if (name_start == std::string::npos || name_end == std::string::npos || name_end < name_start) {
    return std::nullopt;
  }
  const std::size_t parent_start = stat.find(' ', name_end + 2);
  if (parent_start == std::string::npos) {
    return std::nullopt;
  }
  ProcStat result;
  result.command_name = stat.substr(name_start + 1, name_end - name_start - 1);
  const char* first = stat.data() + parent_start + 1;
  if (std::from_chars(first, stat.data() + stat.size(), result.parent_process_id).ec !=
      std::errc{}) {
    return std::nullopt;
  }
  return result;
}

// The file name of the executable, without the " (deleted)" that the kernel adds once the file
// was replaced (a program updated while it runs).
std::optional<std::string> executable_name(const std::filesystem::path& link) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(link, error);
  if (error) {
    return std::nullopt;
  }
  std::string name = target.filename().string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.size() > kDeleted.size() &&
      std::string_view(name).substr(name.size() - kDeleted.size()) == kDeleted) {
    name.resize(name.size() - kDeleted.size());
  }
  if (name.empty()) {
    return std::nullopt;
  }
  return name;
}

class ProcProcessSource final : public platform::ProcessSource {
 public:
  explicit ProcProcessSource(std::filesystem::path root) : root_(std::move(root)) {}

  std::vector<platform::ProcessEntry> snapshot() override {
    std::vector<platform::ProcessEntry> processes;
    std::error_code error;
    std::filesystem::directory_iterator entries(root_, error);
    if (error) {
      return processes;
    }
    for (const std::filesystem::directory_entry& entry : entries) {
      const auto pid = process_id_of(entry.path().filename().native());
      if (!pid) {
        continue;
      }
      std::optional<ProcStat> stat = read_stat(entry.path() / "stat");
      if (!stat) {
        continue;  // ended while the list was read
      }
      std::optional<std::string> image = executable_name(entry.path() / "exe");
      processes.push_back({*pid, stat->parent_process_id,
                           image ? std::move(*image) : std::move(stat->command_name)});
    }
    return processes;
  }

  std::optional<std::uint32_t> parent_of(std::uint32_t process_id) override {
    std::optional<ProcStat> stat = read_stat(root_ / std::to_string(process_id) / "stat");
    if (!stat) {
      return std::nullopt;
    }
    return stat->parent_process_id;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace

std::shared_ptr<platform::ProcessSource> make_proc_process_source(std::filesystem::path proc_root) {
  return std::make_shared<ProcProcessSource>(std::move(proc_root));
}

}  // namespace wendrel::processes

namespace wendrel::platform {

std::shared_ptr<ProcessSource> make_system_process_source() {
  return processes::make_proc_process_source();
}

}  // namespace wendrel::platform

namespace wendrel::listing {

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

}  // namespace wendrel::listing
