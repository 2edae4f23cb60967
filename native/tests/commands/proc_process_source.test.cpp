// The Linux process snapshot read from a /proc of the test's making: image names from the
// executable's link or stat's command name, parents after the command name's last ')'.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/linux/processes/proc_process_source.h"
#include "scripted_proc.h"

namespace wendrel {
namespace {

namespace fs = std::filesystem;

class ProcFixture : public ::testing::Test {
 protected:
  void process(const std::string& pid, const std::string& stat, const std::string& exe_target) {
    fs::create_directories(proc_.root() / pid);
    if (!stat.empty()) {
      proc_.write(pid, "stat", stat);
    }
    if (!exe_target.empty()) {
      proc_.link(pid, "exe", exe_target);
    }
  }

  std::map<std::uint32_t, platform::ProcessEntry> snapshot() {
    std::map<std::uint32_t, platform::ProcessEntry> by_pid;
    for (platform::ProcessEntry& entry :
         processes::make_proc_process_source(proc_.root())->snapshot()) {
      by_pid[entry.process_id] = entry;
    }
    return by_pid;
  }

  ScriptedProc proc_;
};

TEST_F(ProcFixture, ReadsParentsAndImageNames) {
  process("1", "1 (systemd) S 0 1 1 0 -1", "/usr/lib/systemd/systemd");
  process("20", "20 (Web Content) S 10 20 20 0 -1", "/usr/lib/firefox-esr/firefox-esr");
  process("21", "21 (a) (b\nc) R 20 21 21", "");  // no readable link: the command name
  process("22", "22 (chrome) S 20 22", "/opt/google/chrome/chrome (deleted)");
  process("23", "23 (gone", "");   // torn stat: left out
  process("24", "", "/bin/true");  // ended while listed: left out
  // Ended between the opening of its stat and the reading, which then fails: left out.
  fs::create_directories(proc_.root() / "25" / "stat");
  process("self", "1 (x) S 0", "");
  process("0x1f", "31 (x) S 0", "");
  const auto processes = snapshot();
  ASSERT_EQ(processes.size(), 4u);
  EXPECT_EQ(processes.at(1).parent_process_id, 0u);
  EXPECT_EQ(processes.at(1).image_name, "systemd");
  EXPECT_EQ(processes.at(20).parent_process_id, 10u);
  EXPECT_EQ(processes.at(20).image_name, "firefox-esr");
  EXPECT_EQ(processes.at(21).parent_process_id, 20u);
  EXPECT_EQ(processes.at(21).image_name, "a) (b\nc");
  EXPECT_EQ(processes.at(22).image_name, "chrome");
}

TEST(ProcProcessSource, FindsThisProcessAndItsParentOnTheRealProc) {
  const auto processes = processes::make_proc_process_source()->snapshot();
  const auto self = std::find_if(processes.begin(), processes.end(), [](const auto& entry) {
    return entry.process_id == static_cast<std::uint32_t>(::getpid());
  });
  ASSERT_NE(self, processes.end());
  EXPECT_EQ(self->parent_process_id, static_cast<std::uint32_t>(::getppid()));
  EXPECT_EQ(self->image_name, fs::read_symlink("/proc/self/exe").filename().string());
  EXPECT_TRUE(processes::make_proc_process_source("/nonexistent-proc")->snapshot().empty());
}

}  // namespace
}  // namespace wendrel
