#pragma once

// Whether a process lies in the tree of another, by the parent links of the processes.

#include <cstdint>
#include <vector>

#include "platform/process_snapshot.h"

namespace wendrel::processes {

// True when `pid` is `root` or one of its descendants in `processes`.
bool in_process_tree(const std::vector<platform::ProcessEntry>& processes, std::uint32_t pid,
                     std::uint32_t root);
// The same, asking `processes` for one parent at a time: a few reads instead of a snapshot.
bool in_process_tree(platform::ProcessSource& processes, std::uint32_t pid, std::uint32_t root);

}  // namespace wendrel::processes
