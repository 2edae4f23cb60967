#include "platform/linux/processes/proc_process_source.h"

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "listing/own_process.h"
#include "platform/linux/processes/proc_entries.h"

namespace wendrel::processes {

namespace {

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
