#pragma once

// One snapshot of the running processes, for the source-application listing.
// Linux: /proc (image name from /proc/PID/exe, else stat's comm; parent from stat).
// Windows: a Toolhelp process snapshot.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wendrel::platform {

struct ProcessEntry {
  std::uint32_t process_id = 0;
  std::uint32_t parent_process_id = 0;
  std::string image_name;  // file name of the executable, UTF-8, letter case kept
};

class ProcessSource {
 public:
  virtual ~ProcessSource() = default;
  // Every running process in the system's order; empty when the list cannot be read.
  // Safe to call from any thread.
  virtual std::vector<ProcessEntry> snapshot() = 0;

  // The parent of one running process; none when it is not running. This looks it up in a
  // whole snapshot; a source that can read one process alone does that instead, which is far
  // cheaper on a system that runs many processes.
  virtual std::optional<std::uint32_t> parent_of(std::uint32_t process_id) {
    for (const ProcessEntry& process : snapshot()) {
      if (process.process_id == process_id) {
        return process.parent_process_id;
      }
    }
    return std::nullopt;
  }
};

// The platform's process source; defined by the platform layer's processes library.
std::shared_ptr<ProcessSource> make_system_process_source();

}  // namespace wendrel::platform
