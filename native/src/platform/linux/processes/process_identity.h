#pragma once

// The process that owns an audio session, as a pid of the program's own pid namespace. A
// client names its process by the pid it sees itself under; a client in a sandbox with a pid
// namespace of its own (Flatpak, bubblewrap, unshare) names a pid of that namespace, which on
// the host is another process or none. /proc/PID/status's NSpid line lists a process's pid in
// each namespace from ours inwards, so the session's owner is found by its innermost pid, among
// the processes of the other namespaces, told apart by their executable or their Flatpak app id.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace wendrel::processes {

// What an audio session says about the process that owns it.
struct ReportedProcess {
  std::uint32_t pid = 0;         // as reported: application.process.id, or the kernel's pid
  std::string binary{};          // application.process.binary; empty when not said
  std::string flatpak_app_id{};  // pipewire.access.portal.app_id; empty when not said
  bool pid_from_kernel = false;  // the server took the pid from the socket (pipewire.sec.pid)
};

// Used by one thread at a time.
class ProcessIdentity {
 public:
  explicit ProcessIdentity(std::filesystem::path proc_root = "/proc");

  // The host pid of the process that owns the session; none when no process matches beyond
  // doubt. A reported pid that is a process of our own namespace running the reported binary
  // (any process but a kernel thread when no binary is said) stays as it is. Otherwise the
  // owner is the one process of another namespace whose innermost pid is the reported one and
  // whose Flatpak app id (where the session names one) or executable matches; two such
  // processes, in two sandboxes, give none.
  std::optional<std::uint32_t> host_pid(const ReportedProcess& reported) const;

  // Whether `host_pid` is a process (no kernel thread) running `executable`.
  bool runs_executable(std::uint32_t host_pid, const std::string& executable) const {
    return runs(host_pid, ReportedProcess{host_pid, executable});
  }

  // The processes of other namespaces are read once, at the first session that needs them, and
  // kept for the next sessions: a listing of many sessions walks /proc once. Until this forgets
  // them, a sandbox started since is not seen.
  void forget_sandboxed_processes();

 private:
  std::vector<std::uint32_t> sandboxed_candidates(std::uint32_t inner_pid) const;
  bool runs(std::uint32_t host_pid, const ReportedProcess& reported) const;

  std::filesystem::path proc_root_;
  // Host pids of the processes of other namespaces, by innermost pid.
  mutable std::optional<std::unordered_multimap<std::uint32_t, std::uint32_t>> sandboxed_;
};

}  // namespace wendrel::processes
