// The present preset read through the host call, its name copied out of the Core Foundation string.
#include "PresentPreset.h"

#include <oru/CFRef.h>

#include <vector>

namespace oru::ui::rack {

std::optional<PresentPreset> readPresentPreset(AudioUnit au) {
  if (!au) return std::nullopt;
  AUPreset preset{-1, nullptr};
  UInt32 size = sizeof preset;
  const OSStatus status =
      AudioUnitGetProperty(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, &size);
  const CFRef<CFStringRef> name(preset.presetName);  // the caller's reference, released here
  if (status != noErr) return std::nullopt;
  PresentPreset result;
  result.number = preset.presetNumber;
  if (name) result.name = copyText(name.get());
  return result;
}

std::string copyText(CFStringRef s) {
  if (!s) return {};
  if (const char* direct = CFStringGetCStringPtr(s, kCFStringEncodingUTF8)) return direct;
  const CFIndex capacity = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::vector<char> buffer(static_cast<size_t>(capacity > 0 ? capacity : 1));
  if (!CFStringGetCString(s, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8)) return {};
  return buffer.data();
}

}  // namespace oru::ui::rack
