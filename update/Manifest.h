// The update manifest: a JSON object with the newest version of the maker's products ("version"), the
// page to open ("url") and the newest version per product ("plugins"). The body comes from the network and
// is untrusted: anything that is not such an object gives nothing. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oru::ui::update {

struct Manifest {
  std::string version;
  std::optional<std::string> url;  // when "url" is text
  // When "plugins" is an object: its members whose keys and values are text, sorted by key.
  std::optional<std::vector<std::pair<std::string, std::string>>> plugins;
};

// "Text" is a JSON string without control characters (U+0000 to U+001F, U+007F), so that it can be stored
// and shown. Nothing when body is not a JSON object or its "version" is not text. Other members are
// ignored, and nothing nested below the plugins' values is kept.
std::optional<Manifest> parseManifest(std::string_view body);

}  // namespace oru::ui::update
