#pragma once

// The process snapshot on Linux, read from /proc: for each numeric entry, the parent from
// stat (the field after the command name, which ends at the last ')') and the image name from
// the file name of the executable's link, else stat's command name.

#include <filesystem>
#include <memory>

#include "platform/process_snapshot.h"

namespace wendrel::processes {

std::shared_ptr<platform::ProcessSource> make_proc_process_source(
    std::filesystem::path proc_root = "/proc");

}  // namespace wendrel::processes
