#pragma once

// A /proc folder of the test's making, in a temporary folder of its own that goes with it.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace wendrel {

class ScriptedProc {
 public:
  ScriptedProc()
      : root_(std::filesystem::temp_directory_path() /
              ("wendrel-proc-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~ScriptedProc() { std::filesystem::remove_all(root_); }
  ScriptedProc(const ScriptedProc&) = delete;
  ScriptedProc& operator=(const ScriptedProc&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // One file of a process's entry, with its folders; an empty name leaves the entry alone.
  void write(const std::string& pid, const std::string& file, const std::string& text) const {
    std::filesystem::create_directories((root_ / pid / file).parent_path());
    std::ofstream(root_ / pid / file) << text;
  }

  void link(const std::string& pid, const std::string& file, const std::string& target) const {
    std::filesystem::create_directories((root_ / pid / file).parent_path());
    std::filesystem::create_symlink(target, root_ / pid / file);
  }

  void remove(const std::string& pid) const { std::filesystem::remove_all(root_ / pid); }

 private:
  std::filesystem::path root_;
};

}  // namespace wendrel
