#include "support/shell_command.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace wendrel::real_audio {
namespace {

// A file name no other process picks: test processes run side by side, and an unseeded
// std::rand() gives every one of them the same names.
std::filesystem::path scratch_file(const char* stem) {
  static const std::string process_part =
      std::to_string(std::random_device{}()) + "-" + std::to_string(std::random_device{}());
  static int counter = 0;
  return std::filesystem::temp_directory_path() /
         (std::string("wendrel-") + stem + "-" + process_part + "-" + std::to_string(++counter));
}

}  // namespace

std::string shell_quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) {
    if (c == '\'') {
      result += "'\\''";
    } else {
      result += c;
    }
  }
  return result + "'";
}

std::uint32_t own_process_id() {
  // The shell that std::system starts is a child of this process.
  static const auto pid = static_cast<std::uint32_t>(std::stoul(output_of("echo $PPID")));
  return pid;
}

int run(const std::string& command) {
  return std::system(command.c_str());
}

std::string output_of(const std::string& command) {
  const auto file = scratch_file("output");
  const int status = run("(" + command + ") > " + shell_quoted(file.string()));
  std::ifstream stream(file);
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  if (status != 0) {
    throw std::runtime_error("command failed: " + command);
  }
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

BackgroundCommand::BackgroundCommand(const std::string& command) {
  pid_ = static_cast<std::uint32_t>(
      std::stoul(output_of("</dev/null >/dev/null 2>&1 " + command + " & echo $!")));
}

BackgroundCommand::~BackgroundCommand() {
  if (running()) {
    stop();
  }
}

bool BackgroundCommand::running() const {
  // A child that ended but was not reaped yet is a zombie: it counts as gone.
  return run("ps -o stat= -p " + std::to_string(pid_) + " 2>/dev/null | grep -qv Z") == 0;
}

void BackgroundCommand::stop(const std::string& signal) {
  run("kill -" + signal + " " + std::to_string(pid_) + " 2>/dev/null");
  if (!wait(5.0)) {
    run("kill -KILL " + std::to_string(pid_) + " 2>/dev/null");
    wait(5.0);
  }
}

void BackgroundCommand::stop_tree() {
  run("pkill -KILL -P " + std::to_string(pid_) + " 2>/dev/null");
  stop("KILL");
}

bool BackgroundCommand::wait(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace wendrel::real_audio
