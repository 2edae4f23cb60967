#include "platform/linux/processes/process_tree.h"

#include <gtest/gtest.h>

namespace wendrel::processes {
namespace {

// 1 ─┬─ 10 ── 11 ── 12
//    └─ 20          30 is its own parent; 40 and 41 are each other's.
const std::vector<platform::ProcessEntry> kProcesses = {
    {1, 0, "init"}, {10, 1, "sh"},   {11, 10, "sh"},   {12, 11, "paplay"},
    {20, 1, "sox"}, {30, 30, "odd"}, {40, 41, "loop"}, {41, 40, "loop"},
};

struct TreeCase {
  std::uint32_t pid;
  std::uint32_t root;
  bool inside;
};

TEST(ProcessTree, FollowsParentLinksFromTheProcessUpToTheRoot) {
  const TreeCase cases[] = {
      {10, 10, true},   // the root itself
      {12, 10, true},   // a grandchild's child
      {20, 10, false},  // a sibling branch
      {10, 12, false},  // an ancestor is not in a descendant's tree
      {99, 10, false},  // gone
      {30, 10, false},  // its own parent
      {40, 10, false},  // a cycle ends the walk
      {41, 40, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in_process_tree(kProcesses, c.pid, c.root), c.inside)
        << "pid " << c.pid << " root " << c.root;
  }
}

}  // namespace
}  // namespace wendrel::processes
