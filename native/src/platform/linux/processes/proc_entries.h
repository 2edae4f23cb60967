#pragma once

// What one process's entry in /proc says: its number, its stat line, its executable's name.
// A process may end while it is read; each reading then gives none.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wendrel::processes {

// The pid that a /proc entry's name stands for; none for the other entries ("self", "sys").
std::optional<std::uint32_t> process_id_of(std::string_view entry_name);

struct ProcStat {
  std::string command_name;
  std::uint32_t parent_process_id = 0;
  bool kernel_thread = false;
};

// "PID (comm) STATE PPID PGRP SESSION TTY TPGID FLAGS ..."; the name may itself hold spaces,
// parentheses and line breaks, and ends at the last ')'.
std::optional<ProcStat> read_stat(const std::filesystem::path& file_name);

// The file name of the executable that `link` (a /proc/PID/exe) points at, without the
// " (deleted)" that the kernel adds once the file was replaced. None for a kernel thread and
// where the link may not be read.
std::optional<std::string> executable_name(const std::filesystem::path& link);

}  // namespace wendrel::processes
