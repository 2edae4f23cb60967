#pragma once

#include "updater/updater_platform.h"

namespace wendrel::updater::posix {

// Writes the verified installer into a fresh private folder of the temporary folder, makes it
// executable and starts it in a session of its own, so it outlives this process, as
// `installer --restart-after <this process's id>`: it asks no questions, waits for this process
// to end, installs and starts the program. The folder is removed when the installer cannot be
// started.
class ExecutableLauncher final : public InstallerLauncher {
 public:
  Status launch(std::span<const std::uint8_t> verified_installer,
                std::string_view file_name) override;
};

// Removes the installer folders that earlier runs left in the temporary folder: only folders
// of the launcher's own name pattern that belong to this user.
void remove_installer_leftovers();

// Flushes standard output and error and ends the process at once.
[[noreturn]] void end_process_now(int code);

}  // namespace wendrel::updater::posix
