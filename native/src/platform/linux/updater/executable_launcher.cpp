#include "platform/linux/updater/executable_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace wendrel::updater::posix {
namespace {

std::string system_text(int error) {
  return std::strerror(error);
}

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return fail(system_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

constexpr const char* kRestartAfterOption = "--restart-after";

Status spawn_detached(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  // The installer waits for this process to end before it replaces the program, and starts
  // the program again once it is done.
  std::string own_pid = std::to_string(::getpid());
  std::vector<char*> arguments{const_cast<char*>(path.c_str()),
                               const_cast<char*>(kRestartAfterOption), own_pid.data(), nullptr};

  int error = 0;
  // Another thread forking while the file was still open for writing keeps it busy for a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    pid_t child = 0;
    error = posix_spawn(&child, path.c_str(), &actions, &attributes, arguments.data(), environ);
    if (error != ETXTBSY)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0)
    return fail(system_text(error));
  return {};
}

// Each installer gets a folder of its own, named as mkdtemp names it from this template.
constexpr std::string_view kFolderPrefix = "wendrel-update-";
constexpr std::size_t kFolderSuffixLength = 6;

std::filesystem::path temporary_folder() {
  const char* temporary = std::getenv("TMPDIR");
  return temporary && *temporary ? temporary : "/tmp";
}

bool is_installer_folder_name(std::string_view name) {
  if (name.size() != kFolderPrefix.size() + kFolderSuffixLength || !name.starts_with(kFolderPrefix))
    return false;
  return std::all_of(name.begin() + kFolderPrefix.size(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

Status write_and_start(const std::string& path, std::span<const std::uint8_t> installer) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRWXU);
  if (fd < 0)
    return fail("não foi possível gravar o instalador: " + system_text(errno));
  Status written = write_all(fd, installer);
  if (::close(fd) != 0 && written)
    written = fail(system_text(errno));
  if (!written)
    return fail("não foi possível gravar o instalador: " + written.error());
  if (auto started = spawn_detached(path); !started)
    return fail("não foi possível iniciar o instalador: " + started.error());
  return {};
}

}  // namespace

Status ExecutableLauncher::launch(std::span<const std::uint8_t> verified_installer,
                                  std::string_view file_name) {
  std::string folder =
      (temporary_folder() / kFolderPrefix).string() + std::string(kFolderSuffixLength, 'X');
  if (!::mkdtemp(folder.data())) {
    return fail("não foi possível preparar a pasta do instalador: " + system_text(errno));
  }
  Status started = write_and_start(folder + "/" + std::string(file_name), verified_installer);
  // A started installer still needs its file; the next start of the program removes it.
  if (!started) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return started;
}

void remove_installer_leftovers() {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(temporary_folder(), error), end;
       !error && entry != end; entry.increment(error)) {
    const std::filesystem::path& path = entry->path();
    if (!is_installer_folder_name(path.filename().string()))
      continue;
    // Not through a link, and never what another user made under a name like ours.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid()) {
      continue;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

void end_process_now(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace wendrel::updater::posix
