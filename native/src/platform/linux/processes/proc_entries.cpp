#include "platform/linux/processes/proc_entries.h"

#include <charconv>
#include <fstream>
#include <system_error>

namespace wendrel::processes {
namespace {

// The kernel's PF_KTHREAD in stat's flags.
constexpr unsigned long kKernelThreadFlag = 0x00200000;

// Stat's fields after the parent: process group, session, terminal, terminal's group.
constexpr int kFieldsBeforeFlags = 4;

}  // namespace

std::optional<std::uint32_t> process_id_of(std::string_view entry_name) {
  std::uint32_t pid = 0;
  const char* end = entry_name.data() + entry_name.size();
  const auto [last, error] = std::from_chars(entry_name.data(), end, pid);
  if (error != std::errc{} || last != end || pid == 0) {
    return std::nullopt;
  }
  return pid;
}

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
  std::size_t field_start = stat.find(' ', name_end + 2);
  if (field_start == std::string::npos) {
    return std::nullopt;
  }
  ProcStat result;
  result.command_name = stat.substr(name_start + 1, name_end - name_start - 1);
  const char* const stat_end = stat.data() + stat.size();
  if (std::from_chars(stat.data() + field_start + 1, stat_end, result.parent_process_id).ec !=
      std::errc{}) {
    return std::nullopt;
  }
  for (int skipped = 0; skipped <= kFieldsBeforeFlags && field_start != std::string::npos;
       ++skipped) {
    field_start = stat.find(' ', field_start + 1);
  }
  unsigned long flags = 0;
  if (field_start != std::string::npos &&
      std::from_chars(stat.data() + field_start + 1, stat_end, flags).ec == std::errc{}) {
    result.kernel_thread = (flags & kKernelThreadFlag) != 0;
  }
  return result;
}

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

}  // namespace wendrel::processes
