#include <sodium.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "built_record.h"

namespace wendrel::config {
namespace {

TEST(ConfigurationRecord, HoldsTheApplicationsValues) {
  const ConfigurationRecord& r = built_record();
  ASSERT_EQ(r.windows.size(), 1u);
  const WindowSettings& w = r.windows.front();
  using Value = std::variant<std::string, double, bool, std::optional<double>>;
  const struct {
    const char* item;
    Value actual;
    Value expected;
  } cases[] = {
      {"product name", r.identity.product_name, "Wendrel"},
      {"version", r.identity.version, "0.1.0"},
      {"identifier", r.identity.identifier, "com.wendrel.app"},
      {"label", w.label, "main"},
      {"url", w.url, "index.html"},
      {"title", w.title, "Wendrel"},
      {"width", w.width, 1120.0},
      {"height", w.height, 760.0},
      {"minWidth", w.min_width, std::optional<double>(900)},
      {"minHeight", w.min_height, std::optional<double>(620)},
      {"maxWidth", w.max_width, std::optional<double>()},
      {"maxHeight", w.max_height, std::optional<double>()},
      {"x", w.x, std::optional<double>()},
      {"y", w.y, std::optional<double>()},
      {"center", w.center, true},
      {"create", w.create, true},
      {"visible", w.visible, true},
      {"resizable", w.resizable, true},
      {"maximizable", w.maximizable, true},
      {"decorations", w.decorations, true},
      {"fullscreen", w.fullscreen, false},
      {"maximized", w.maximized, false},
      {"transparent", w.transparent, false},
      {"alwaysOnTop", w.always_on_top, false},
      {"skipTaskbar", w.skip_taskbar, false},
      {"zoomHotkeysEnabled", w.zoom_hotkeys_enabled, false},
      {"useHttpsScheme", w.use_https_scheme, false},
      {"no content-security policy", r.security.content_security_policy.has_value(), false},
      {"no development policy", r.security.development_content_security_policy.has_value(), false},
      {"isolation frame", r.security.isolation_frame, false},
      {"page interface injected", r.security.inject_page_interface, false},
      {"page build output", r.build.page_dist, "../dist"},
      {"development server", r.build.development_url, "http://localhost:1420"},
      {"install mode", r.updater.windows_install_mode, "passive"},
      {"package name", r.package.name, "Wendrel"},
      {"authors", r.package.authors, "Torvo"},
      {"description", r.package.description,
       "Wendrel - duplica o \xc3\xa1udio de um app para v\xc3\xa1rias sa\xc3\xad"
       "das"},
      {"package", r.package.package_name, "wendrel"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << c.item;
  }
  EXPECT_EQ(w.theme, WindowTheme::dark);
  EXPECT_EQ(w.background_color, (Rgba{5, 7, 13, 255}));
  EXPECT_EQ(r.package.version, (PackageVersion{0, 1, 0}));
  EXPECT_EQ(r.packaging.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                         "icons/128x128@2x.png", "icons/icon.icns",
                                                         "icons/icon.ico"}));
  EXPECT_EQ(r.files, &embedded_page_files());
}

TEST(ConfigurationRecord, UpdateEndpointIsOneHttpsUrlForTheManifest) {
  ASSERT_EQ(built_record().updater.endpoints.size(), 1u);
  const std::string& endpoint = built_record().updater.endpoints.front();
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u) << endpoint;
  std::string path = endpoint.substr(endpoint.find('/', std::string("https://").size()));
  path = path.substr(0, path.find_first_of("?#"));
  const std::string ending = "/wendrel/updates/latest.json";
  ASSERT_GE(path.size(), ending.size());
  EXPECT_EQ(path.substr(path.size() - ending.size()), ending) << endpoint;
}

std::optional<std::vector<std::uint8_t>> base64_decode(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

TEST(ConfigurationRecord, PublicKeyIsAMinisignKeyFileInBase64) {
  ASSERT_GE(sodium_init(), 0);
  const std::string& pubkey = built_record().updater.pubkey;
  ASSERT_EQ(pubkey.size(), 152u);
  EXPECT_NE(pubkey.back(), '=');
  auto file = base64_decode(pubkey);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), 114u);
  std::string text(file->begin(), file->end());
  ASSERT_EQ(text[56], '\n');
  ASSERT_EQ(text[113], '\n');
  std::string comment = text.substr(0, 56);
  std::string key_line = text.substr(57, 56);
  EXPECT_EQ(comment.rfind("untrusted comment: ", 0), 0u) << comment;

  auto key = base64_decode(key_line);
  ASSERT_TRUE(key);
  ASSERT_EQ(key->size(), 42u);
  EXPECT_EQ((*key)[0], 'E');
  EXPECT_EQ((*key)[1], 'd');
  std::uint64_t key_id = 0;
  for (int i = 9; i >= 2; --i) {
    key_id = key_id << 8 | (*key)[i];
  }
  char written[17];
  std::snprintf(written, sizeof written, "%016llX", static_cast<unsigned long long>(key_id));
  EXPECT_EQ(comment.substr(40), written) << comment;
}

TEST(ConfigurationRecord, DefaultWindowIconIsTheIconsLargeImage) {
  ASSERT_TRUE(built_record().default_window_icon);
  const IconImage& icon = *built_record().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_GT(icon.png.size(), 24u);
  EXPECT_EQ(icon.png[1], 'P');
  EXPECT_EQ(icon.png[19], 32) << "width in the PNG header";

  std::vector<std::uint32_t> sizes;
  for (const IconImage& image : embedded_icon_images()) {
    sizes.push_back(image.width);
  }
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));
  EXPECT_FALSE(default_window_icon({}));
}

}  // namespace
}  // namespace wendrel::config
