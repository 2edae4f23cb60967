// The host pid of a session's owner on a /proc of the test's making: processes of our own pid
// namespace, sandboxed ones that report the pid of their own namespace, kernel threads, Flatpak
// sandboxes, and processes that end or start between two lookups.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/processes/process_identity.h"
#include "scripted_proc.h"

namespace wendrel {
namespace {

using processes::ProcessIdentity;
using processes::ReportedProcess;

constexpr std::uint32_t kOwnNamespace = 4026531836;
constexpr unsigned kKernelThreadFlag = 0x00200000;

struct FakeProcess {
  std::uint32_t pid = 0;  // as our namespace sees it
  std::string comm{};
  std::string exe{};                   // empty: no link (a kernel thread, another user's process)
  std::vector<std::uint32_t> inner{};  // its pids in the namespaces below ours, innermost last
  std::uint32_t pid_namespace = kOwnNamespace;
  bool kernel_thread = false;
  std::string flatpak_app_id{};
};

void add(const ScriptedProc& proc, const FakeProcess& process) {
  const std::string pid = std::to_string(process.pid);
  proc.write(pid, "stat",
             pid + " (" + process.comm + ") S 1 " + pid + " " + pid + " 0 -1 " +
                 std::to_string(process.kernel_thread ? kKernelThreadFlag : 0x400000u) +
                 " 120 0 0 0");
  std::string nspid = "NSpid:\t" + pid;
  for (const std::uint32_t inner : process.inner) {
    nspid += "\t" + std::to_string(inner);
  }
  proc.write(pid, "status",
             "Name:\t" + process.comm + "\nState:\tS (sleeping)\nTgid:\t" + pid + "\n" + nspid +
                 "\nPPid:\t1\n");
  if (!process.exe.empty()) {
    proc.link(pid, "exe", process.exe);
  }
  proc.link(pid, "ns/pid", "pid:[" + std::to_string(process.pid_namespace) + "]");
  if (!process.flatpak_app_id.empty()) {
    proc.write(pid, "root/.flatpak-info",
               "[Application]\nname=" + process.flatpak_app_id +
                   "\nruntime=runtime/org.freedesktop.Platform/x86_64/23.08\n\n[Instance]\n"
                   "instance-id=1\n");
  }
}

// What every scripted /proc holds: the init process, kthreadd, and this program as "self".
void add_system(const ScriptedProc& proc) {
  add(proc, {.pid = 1, .comm = "systemd", .exe = "/usr/lib/systemd/systemd"});
  add(proc, {.pid = 2, .comm = "kthreadd", .kernel_thread = true});
  add(proc, {.pid = 100, .comm = "wendrel", .exe = "/usr/bin/wendrel"});
  std::filesystem::create_symlink("100", proc.root() / "self");
}

// A shell as pid 1 of a namespace of its own, and a program as its pid `inner_pid`.
std::vector<FakeProcess> sandbox(std::uint32_t shell_pid, std::uint32_t pid_namespace,
                                 const std::string& exe, std::uint32_t inner_pid = 2,
                                 const std::string& app_id = {}) {
  return {
      {.pid = shell_pid,
       .comm = "sh",
       .exe = "/usr/bin/dash",
       .inner = {1},
       .pid_namespace = pid_namespace},
      {.pid = shell_pid + 1,
       .comm = std::filesystem::path(exe).filename().string(),
       .exe = exe,
       .inner = {inner_pid},
       .pid_namespace = pid_namespace,
       .flatpak_app_id = app_id},
  };
}

std::vector<FakeProcess> joined(std::vector<std::vector<FakeProcess>> groups) {
  std::vector<FakeProcess> all;
  for (auto& group : groups) {
    all.insert(all.end(), group.begin(), group.end());
  }
  return all;
}

struct IdentityCase {
  const char* what;
  std::vector<FakeProcess> processes;
  ReportedProcess reported;
  std::optional<std::uint32_t> expected;
};

class ProcessIdentityTable : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(ProcessIdentityTable, FindsTheHostPidOfTheSessionsOwner) {
  const IdentityCase& row = GetParam();
  ScriptedProc proc;
  add_system(proc);
  for (const FakeProcess& process : row.processes) {
    add(proc, process);
  }
  EXPECT_EQ(ProcessIdentity(proc.root()).host_pid(row.reported), row.expected) << row.what;
}

const FakeProcess kPlayerOnTheHost{.pid = 300, .comm = "pacat", .exe = "/usr/bin/pacat"};

INSTANTIATE_TEST_SUITE_P(
    Rules, ProcessIdentityTable,
    ::testing::Values(
        IdentityCase{"a process of our namespace running the reported binary",
                     {kPlayerOnTheHost},
                     {.pid = 300, .binary = "pacat"},
                     300},
        IdentityCase{
            "a process of our namespace, no binary said", {kPlayerOnTheHost}, {.pid = 300}, 300},
        IdentityCase{"an executable replaced while it runs is still the same binary",
                     {{.pid = 300, .comm = "pacat", .exe = "/usr/bin/pacat (deleted)"}},
                     {.pid = 300, .binary = "pacat"},
                     300},
        IdentityCase{"another user's process, whose executable is hidden, by its command name",
                     {{.pid = 300, .comm = "a-player-with-a"}},
                     {.pid = 300, .binary = "a-player-with-a-long-name"},
                     300},
        IdentityCase{"a sandboxed player reporting pid 2, which is kthreadd here",
                     sandbox(400, 7001, "/usr/bin/pacat"),
                     {.pid = 2, .binary = "pacat"},
                     401},
        IdentityCase{"a sandboxed player whose inner pid is another program's host pid",
                     joined({sandbox(400, 7001, "/usr/bin/pw-cat", 300), {kPlayerOnTheHost}}),
                     {.pid = 300, .binary = "pw-cat"},
                     401},
        IdentityCase{"a kernel thread when no binary is said",
                     sandbox(400, 7001, "/usr/bin/pacat"),
                     {.pid = 2},
                     std::nullopt},
        IdentityCase{"a kernel thread and no sandboxed process of that binary",
                     sandbox(400, 7001, "/usr/bin/sox"),
                     {.pid = 2, .binary = "pacat"},
                     std::nullopt},
        IdentityCase{"no process of that pid anywhere",
                     {kPlayerOnTheHost},
                     {.pid = 900, .binary = "pacat"},
                     std::nullopt},
        IdentityCase{"another program under the reported pid and no sandbox",
                     {{.pid = 300, .comm = "bash", .exe = "/usr/bin/bash"}},
                     {.pid = 300, .binary = "pacat"},
                     std::nullopt},
        IdentityCase{"a sandboxed process's host pid is not a process of our namespace",
                     sandbox(400, 7001, "/usr/bin/pacat"),
                     {.pid = 401, .binary = "pacat"},
                     std::nullopt},
        IdentityCase{
            "two sandboxes running the same program under the same inner pid",
            joined({sandbox(400, 7001, "/usr/bin/pacat"), sandbox(500, 7002, "/usr/bin/pacat")}),
            {.pid = 2, .binary = "pacat"},
            std::nullopt},
        IdentityCase{
            "two sandboxes with the same inner pid, told apart by their programs",
            joined({sandbox(400, 7001, "/usr/bin/pacat"), sandbox(500, 7002, "/usr/bin/sox")}),
            {.pid = 2, .binary = "sox"},
            501},
        IdentityCase{"no binary said does not tell sandboxes apart",
                     sandbox(400, 7001, "/usr/bin/pacat", 300),
                     {.pid = 300},
                     std::nullopt},
        IdentityCase{"two Flatpak sandboxes of one program, told apart by the app id",
                     joined({sandbox(400, 7001, "/app/bin/player", 2, "org.example.Player"),
                             sandbox(500, 7002, "/app/bin/player", 2, "org.example.Other")}),
                     {.pid = 2, .binary = "player", .flatpak_app_id = "org.example.Other"},
                     501},
        IdentityCase{"an app id that no sandbox carries",
                     sandbox(400, 7001, "/app/bin/player"),
                     {.pid = 2, .binary = "player", .flatpak_app_id = "org.example.Player"},
                     std::nullopt},
        IdentityCase{"a pid the server took from the kernel is used as it is",
                     {},
                     {.pid = 4321, .binary = "pw-cat", .pid_from_kernel = true},
                     4321},
        IdentityCase{"no pid", {kPlayerOnTheHost}, {.pid = 0, .binary = "pacat"}, std::nullopt}));

TEST(ProcessIdentity, ForgetsAProcessThatEndedAndSeesSandboxesStartedSinceItForgot) {
  ScriptedProc proc;
  add_system(proc);
  for (const FakeProcess& process : sandbox(400, 7001, "/usr/bin/pacat")) {
    add(proc, process);
  }
  const ReportedProcess player{.pid = 2, .binary = "pacat"};
  ProcessIdentity identity(proc.root());
  ASSERT_EQ(identity.host_pid(player), 401u);

  // Listed, then ended before the capture starts; its host pid goes to a process of ours.
  proc.remove("401");
  EXPECT_EQ(identity.host_pid(player), std::nullopt);
  add(proc, {.pid = 401, .comm = "pacat", .exe = "/usr/bin/pacat"});
  EXPECT_EQ(identity.host_pid(player), std::nullopt);

  // Sandboxes started after the last read, found once the identity forgets what it read.
  for (const FakeProcess& process : sandbox(500, 7002, "/usr/bin/sox")) {
    add(proc, process);
  }
  identity.forget_sandboxed_processes();
  EXPECT_EQ(identity.host_pid({.pid = 2, .binary = "sox"}), 501u);
  for (const FakeProcess& process : sandbox(600, 7003, "/usr/bin/sox")) {
    add(proc, process);
  }
  identity.forget_sandboxed_processes();
  EXPECT_EQ(identity.host_pid({.pid = 2, .binary = "sox"}), std::nullopt);
}

TEST(ProcessIdentity, KeepsThisProcessOnTheRealProc) {
  const auto own = static_cast<std::uint32_t>(::getpid());
  const std::string binary = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ(ProcessIdentity().host_pid({.pid = own, .binary = binary}), own);
  EXPECT_EQ(ProcessIdentity().host_pid({.pid = own, .binary = binary + "-not"}), std::nullopt);
}

}  // namespace
}  // namespace wendrel
