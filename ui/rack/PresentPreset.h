// Reading the instance's present preset for the header: the number and a copy of the name, with the
// instance's reference to the name released. Main thread.
#pragma once

#include <AudioToolbox/AudioToolbox.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <optional>
#include <string>

namespace oru::ui::rack {

struct PresentPreset {
  int32_t number = -1;              // a factory preset's number, or negative for a user preset
  std::optional<std::string> name;  // nothing when the instance gave none
};

// The PresentPreset property of au; nothing when au is null or the read fails.
std::optional<PresentPreset> readPresentPreset(AudioUnit au);

// The UTF-8 text of s (empty for null).
std::string copyText(CFStringRef s);

}  // namespace oru::ui::rack
