#include "config/build_configuration.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace wendrel::config {
namespace {

// Windows' usual large-icon size; the Linux desktop has no such setting.
constexpr std::uint32_t large_icon_size = 32;

PackageVersion parse_version(std::string_view text) {
  PackageVersion version;
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  const char* next = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    if (i > 0) {
      if (next == end || *next != '.') {
        throw std::runtime_error("invalid version \"" + std::string(text) + "\"");
      }
      ++next;
    }
    auto [stop, error] = std::from_chars(next, end, *parts[i]);
    if (error != std::errc() || stop == next) {
      throw std::runtime_error("invalid version \"" + std::string(text) + "\"");
    }
    next = stop;
  }
  if (next != end) {
    throw std::runtime_error("invalid version \"" + std::string(text) + "\"");
  }
  return version;
}

// The window opens a file of the embedded page, named relative to the page's root.
void check_window_url(std::string_view url) {
  if (url.empty() || url.front() == '/' || url.find("://") != std::string_view::npos) {
    throw std::runtime_error("invalid window url \"" + std::string(url) + "\"");
  }
}

WindowSettings main_window() {
  WindowSettings window;
  window.label = "main";
  window.url = "index.html";
  check_window_url(window.url);
  window.title = "Wendrel";
  window.width = 1120;
  window.height = 760;
  window.min_width = 900;
  window.min_height = 620;
  window.center = true;
  window.theme = WindowTheme::dark;
  window.background_color = Rgba{5, 7, 13, 255};
  return window;
}

}  // namespace

std::optional<IconImage> default_window_icon(std::span<const IconImage> icon_images) {
  for (const IconImage& image : icon_images) {
    if (image.width == large_icon_size && image.height == large_icon_size) {
      return image;
    }
  }
  return std::nullopt;
}

ConfigurationRecord build_configuration(const EmbeddedFileTable& files,
                                        std::span<const IconImage> icon_images) {
  ConfigurationRecord record;
  record.identity = {"Wendrel", WENDREL_VERSION, "com.wendrel.app"};
  record.windows.push_back(main_window());
  record.build = {"../dist", "http://localhost:1420"};
  record.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                            "icons/icon.icns", "icons/icon.ico"};
  record.updater = {{WENDREL_UPDATE_ENDPOINT}, WENDREL_UPDATE_PUBKEY, "passive"};
  record.default_window_icon = default_window_icon(icon_images);
  record.package = {"Wendrel", parse_version(record.identity.version), "Torvo", WENDREL_DESCRIPTION,
                    "wendrel"};
  record.default_command_sets = default_command_sets();
  constexpr std::string_view granted_sets[] = {"core:default", "updater:default"};
  Result<RightsTable> rights =
      grant_permission_sets(record.default_command_sets, granted_sets, "main");
  if (!rights) {
    throw std::runtime_error(rights.error());
  }
  record.rights = std::move(*rights);
  record.files = &files;
  return record;
}

}  // namespace wendrel::config
