#include "Manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace oru::ui::update {

namespace {

using Json = nlohmann::json;

// Top-level members are at depth 1 and the plugins' members at depth 2; anything deeper is dropped while
// parsing, so a hostile document cannot build a deep tree.
constexpr int kDeepestKept = 2;

bool isText(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::optional<std::string> textMember(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  const auto& text = found->get_ref<const std::string&>();
  if (!isText(text)) return std::nullopt;
  return text;
}

}  // namespace

std::optional<Manifest> parseManifest(std::string_view body) {
  try {
    const Json document = Json::parse(
        body.begin(), body.end(), [](int depth, Json::parse_event_t, Json&) { return depth <= kDeepestKept; },
        /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;

    Manifest manifest;
    auto version = textMember(document, "version");
    if (!version) return std::nullopt;
    manifest.version = std::move(*version);
    manifest.url = textMember(document, "url");
    if (const auto plugins = document.find("plugins"); plugins != document.end() && plugins->is_object()) {
      auto& entries = manifest.plugins.emplace();
      for (const auto& [key, value] : plugins->items()) {
        if (!value.is_string() || !isText(key)) continue;
        const auto& text = value.get_ref<const std::string&>();
        if (isText(text)) entries.emplace_back(key, text);
      }
    }
    return manifest;
  } catch (...) {
    // Out of memory, or anything the reader throws despite being asked not to: no answer.
    return std::nullopt;
  }
}

}  // namespace oru::ui::update
