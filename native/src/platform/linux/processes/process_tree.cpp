#include "platform/linux/processes/process_tree.h"

#include <optional>
#include <unordered_map>

namespace wendrel::processes {
namespace {

// Every step goes to a known parent; a walk longer than `max_steps` has met a cycle.
template <class ParentOf>
bool walk_to_root(ParentOf parent_of, std::uint32_t pid, std::uint32_t root,
                  std::size_t max_steps) {
  std::uint32_t current = pid;
  for (std::size_t steps = 0; steps <= max_steps; ++steps) {
    if (current == root) {
      return true;
    }
    const std::optional<std::uint32_t> parent = parent_of(current);
    if (!parent || *parent == current) {
      return false;
    }
    current = *parent;
  }
  return false;
}

// Far deeper than any real tree of processes.
constexpr std::size_t kMaxTreeDepth = 4096;

}  // namespace

bool in_process_tree(const std::vector<platform::ProcessEntry>& processes, std::uint32_t pid,
                     std::uint32_t root) {
  std::unordered_map<std::uint32_t, std::uint32_t> parents;
  parents.reserve(processes.size());
  for (const auto& process : processes) {
    parents.emplace(process.process_id, process.parent_process_id);
  }
  const auto parent_of = [&parents](std::uint32_t child) -> std::optional<std::uint32_t> {
    const auto parent = parents.find(child);
    if (parent == parents.end()) {
      return std::nullopt;
    }
    return parent->second;
  };
  return walk_to_root(parent_of, pid, root, processes.size());
}

bool in_process_tree(platform::ProcessSource& processes, std::uint32_t pid, std::uint32_t root) {
  return walk_to_root([&processes](std::uint32_t child) { return processes.parent_of(child); }, pid,
                      root, kMaxTreeDepth);
}

}  // namespace wendrel::processes
