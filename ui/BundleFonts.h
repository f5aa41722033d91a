// The steps of registerBundleFonts, for the controller and its tests. Main thread.
#pragma once

#include <filesystem>
#include <optional>

namespace oru::ui::detail {

// The Resources folder beside the executable of the code image that holds address: the image's file two
// components up (from <bundle>/Contents/<platform>/<file> to Contents), then "Resources". Nothing when the
// dynamic loader cannot name the image. The folder need not exist.
std::optional<std::filesystem::path> resourcesFolderOf(const void* address);

// Registers for the process every entry of folder whose extension, lower-cased, is "otf" or "ttf".
// Returns how many registered; a missing or unreadable folder registers nothing.
int registerFontsIn(const std::filesystem::path& folder);

// How many times registerBundleFonts (either form) looked for fonts in this process: 0 before the first
// call, then 1.
int bundleFontAttempts() noexcept;

}  // namespace oru::ui::detail
