#pragma once

// The configuration record built from the files embedded in this executable, built once for
// every test that reads it.

#include "config/build_configuration.h"
#include "config/embedded_page.h"

namespace wendrel::config {

inline const ConfigurationRecord& built_record() {
  static const ConfigurationRecord built =
      build_configuration(embedded_page_files(), embedded_icon_images());
  return built;
}

}  // namespace wendrel::config
