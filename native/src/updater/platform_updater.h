#pragma once

#include <memory>

#include "updater/updater_service.h"

namespace wendrel::updater {

// The updater with this platform's transport, signature check and installer start. Defined by
// the platform layer (platform/<os>/updater).
std::unique_ptr<UpdaterService> make_platform_updater(UpdaterSettings settings);

// Removes what earlier installs left behind (an installer that was started keeps its file
// until then); called once at the start of the program.
void remove_installer_leftovers();

}  // namespace wendrel::updater
