#include "updater/update_manifest.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace wendrel::updater {
namespace {

std::optional<std::string> optional_text(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string())
    return std::nullopt;
  return found->get<std::string>();
}

// A manifest is three levels deep; a little room is left for fields a later version may add.
constexpr int kDeepestNesting = 32;

// Whether objects and arrays nest deeper than `limit`, counting only brackets outside strings.
// Read before the parse, whose time grows far faster than the depth.
bool nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit)
        return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size())
    return false;
  return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

Result<std::optional<UpdateRelease>> parse_update_manifest(std::string_view text,
                                                           std::string_view target,
                                                           const SemanticVersion& current) {
  if (nests_deeper_than(text, kDeepestNesting)) {
    return fail("o manifesto de atualização tem mais de " + std::to_string(kDeepestNesting) +
                " níveis aninhados; não é um manifesto válido.");
  }
  auto manifest = nlohmann::json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) {
    return fail("a resposta do servidor de atualizações não é um manifesto JSON válido.");
  }
  UpdateRelease release;
  auto version_text = optional_text(manifest, "version");
  if (!version_text)
    return fail("o manifesto de atualização não informa a versão.");
  auto version = SemanticVersion::parse(*version_text);
  if (!version) {
    return fail("o manifesto de atualização traz uma versão inválida: \"" + *version_text + "\".");
  }
  if (!(*version > current))
    return std::optional<UpdateRelease>();
  release.version = *version;
  release.version_text = version->to_string();
  release.notes = optional_text(manifest, "notes");
  release.date = optional_text(manifest, "pub_date");

  const std::string missing_platform =
      "o manifesto de atualização não traz um instalador para esta plataforma (" +
      std::string(target) + ").";
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return fail(missing_platform);
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object())
    return fail(missing_platform);
  auto url = optional_text(*entry, "url");
  auto signature = optional_text(*entry, "signature");
  if (!url || url->empty() || !signature || signature->empty())
    return fail(missing_platform);
  if (!is_https_url(*url)) {
    return fail("o endereço do instalador não usa HTTPS: " + *url);
  }
  release.url = *url;
  release.signature = *signature;
  return std::optional<UpdateRelease>(std::move(release));
}

}  // namespace wendrel::updater
