// Saved state and presets of AudioUnitBase: the ClassInfo dictionary with its big-endian parameter blob,
// restoring it, factory presets and the present preset.
#include "AudioUnitBase.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace oru {

namespace {

// The blob opens with these four bytes; every entry after them is a big-endian parameter ID and the
// big-endian bit pattern of its single-precision value.
constexpr UInt8 kBlobMagic[4] = {'O', 'R', 'U', 'p'};
constexpr std::size_t kBlobEntryBytes = 8;
constexpr std::size_t kBlobMinimumBytes = sizeof kBlobMagic + kBlobEntryBytes;  // a blob with no entry is foreign
constexpr SInt32 kStateVersion = 0;

// NaN and both infinities have every exponent bit set.
bool isFinite(float value) noexcept {
  constexpr std::uint32_t kExponent = 0x7F800000u;
  return (std::bit_cast<std::uint32_t>(value) & kExponent) != kExponent;
}

float clampToRow(float value, const ParamDef& def) noexcept {
  if (value < def.minValue) value = def.minValue;
  if (value > def.maxValue) value = def.maxValue;
  return value;
}

void appendBigEndian(std::vector<UInt8>& bytes, std::uint32_t word) {
  bytes.push_back(static_cast<UInt8>(word >> 24));
  bytes.push_back(static_cast<UInt8>(word >> 16));
  bytes.push_back(static_cast<UInt8>(word >> 8));
  bytes.push_back(static_cast<UInt8>(word));
}

std::uint32_t readBigEndian(const UInt8* bytes) noexcept {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
         std::uint32_t{bytes[3]};
}

void setNumber(CFMutableDictionaryRef dictionary, CFStringRef key, SInt32 number) {
  const CFRef<CFNumberRef> value(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &number));
  if (value) CFDictionarySetValue(dictionary, key, value.get());
}

// True when the key holds a number that reads as a signed 32-bit integer equal to expected.
bool hasNumber(CFDictionaryRef dictionary, CFStringRef key, SInt32 expected) {
  const CFTypeRef value = CFDictionaryGetValue(dictionary, key);
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return false;
  SInt32 number = 0;
  if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &number)) return false;
  return number == expected;
}

// A name the saved state can carry: a string that a property list can hold (not one holding U+0000, say),
// so that whatever the unit presents, its state can always be written to a preset file.
bool isStorableName(CFTypeRef name) {
  return name != nullptr && CFGetTypeID(name) == CFStringGetTypeID() &&
         CFPropertyListIsValid(name, kCFPropertyListXMLFormat_v1_0);
}

// Every announcement of "all parameters changed" names this address.
AudioUnitParameter allParameters(AudioComponentInstance instance) noexcept {
  return AudioUnitParameter{instance, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
}

}  // namespace

CFMutableDictionaryRef AudioUnitBase::copyClassInfo() {
  CFRef<CFMutableDictionaryRef> state(CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  if (!state) return nullptr;

  setNumber(state.get(), CFSTR("version"), kStateVersion);
  setNumber(state.get(), CFSTR("type"), static_cast<SInt32>(description.componentType));
  setNumber(state.get(), CFSTR("subtype"), static_cast<SInt32>(description.componentSubType));
  setNumber(state.get(), CFSTR("manufacturer"), static_cast<SInt32>(description.componentManufacturer));

  std::vector<UInt8> blob(std::begin(kBlobMagic), std::end(kBlobMagic));
  blob.reserve(sizeof kBlobMagic + kBlobEntryBytes * params.size());
  for (unsigned id = 0; id < paramCount(); ++id) {
    if (params[id].readOnly) continue;  // meters are the render thread's, not part of the state
    appendBigEndian(blob, id);
    appendBigEndian(blob, std::bit_cast<std::uint32_t>(values[id].load(std::memory_order_relaxed)));
  }
  const CFRef<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, blob.data(), static_cast<CFIndex>(blob.size())));
  if (data) CFDictionarySetValue(state.get(), CFSTR("data"), data.get());

  if (presetName) CFDictionarySetValue(state.get(), CFSTR("name"), presetName.get());

  saveExtraState(state.get());
  return state.release();
}

OSStatus AudioUnitBase::restoreClassInfo(CFTypeRef state) {
  if (state == nullptr || CFGetTypeID(state) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
  const auto dictionary = static_cast<CFDictionaryRef>(state);

  // Another component's state, or a version this code does not know: refuse before touching anything.
  if (!hasNumber(dictionary, CFSTR("version"), kStateVersion) ||
      !hasNumber(dictionary, CFSTR("type"), static_cast<SInt32>(description.componentType)) ||
      !hasNumber(dictionary, CFSTR("subtype"), static_cast<SInt32>(description.componentSubType)) ||
      !hasNumber(dictionary, CFSTR("manufacturer"), static_cast<SInt32>(description.componentManufacturer))) {
    return kAudioUnitErr_InvalidPropertyValue;
  }

  // A missing, short or foreign blob restores no values; bad entries inside a good one are skipped singly.
  const CFTypeRef data = CFDictionaryGetValue(dictionary, CFSTR("data"));
  if (data != nullptr && CFGetTypeID(data) == CFDataGetTypeID()) {
    const auto blob = static_cast<CFDataRef>(data);
    const CFIndex length = CFDataGetLength(blob);
    const UInt8* bytes = CFDataGetBytePtr(blob);
    if (bytes != nullptr && length >= static_cast<CFIndex>(kBlobMinimumBytes) &&
        std::memcmp(bytes, kBlobMagic, sizeof kBlobMagic) == 0) {
      const auto size = static_cast<std::size_t>(length);
      for (std::size_t offset = sizeof kBlobMagic; offset + kBlobEntryBytes <= size; offset += kBlobEntryBytes) {
        const std::uint32_t id = readBigEndian(bytes + offset);
        const float value = std::bit_cast<float>(readBigEndian(bytes + offset + 4));
        if (id >= paramCount() || params[id].readOnly || !isFinite(value)) continue;
        values[id].store(clampToRow(value, params[id]), std::memory_order_seq_cst);
      }
    }
  }

  restoreExtraState(dictionary);
  enforceLock();

  // A restored state is always a user preset, even when it carries a factory preset's name.
  const CFTypeRef name = CFDictionaryGetValue(dictionary, CFSTR("name"));
  if (isStorableName(name)) {
    setPresentPreset(AUPreset{-1, static_cast<CFStringRef>(name)});
  }

  const AudioUnitParameter all = allParameters(instance);
  AUParameterListenerNotify(nullptr, nullptr, &all);
  notify(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
  return noErr;
}

void AudioUnitBase::applyPreset(unsigned index) {
  const PresetDef& preset = presets[index];
  const std::size_t count = std::min(params.size(), preset.values.size());
  for (std::size_t id = 0; id < count; ++id) {
    const ParamDef& def = params[id];
    if (def.readOnly || def.notInPresets) continue;
    values[id].store(clampToRow(preset.values[id], def), std::memory_order_seq_cst);
  }
  enforceLock();

  const AudioUnitParameter all = allParameters(instance);
  AUParameterListenerNotify(nullptr, nullptr, &all);
}

void AudioUnitBase::setPresentPreset(const AUPreset& preset) {
  presetNumber = preset.presetNumber;
  presetName = CFRef<CFStringRef>::retain(preset.presetName);  // the new reference first, then the old one goes
}

OSStatus AudioUnitBase::selectPreset(const AUPreset& preset) {
  if (preset.presetNumber < 0) {
    // A user preset only names the present state; no value changes.
    if (!isStorableName(preset.presetName)) return kAudioUnitErr_InvalidPropertyValue;
    setPresentPreset(preset);
  } else {
    const auto index = static_cast<unsigned>(preset.presetNumber);
    if (index >= factoryPresets.size()) return kAudioUnitErr_InvalidPropertyValue;
    applyPreset(index);
    setPresentPreset(factoryPresets[index]);
    factoryPresetApplied(index);
  }
  notify(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
  return noErr;
}

CFArrayRef AudioUnitBase::copyFactoryPresets() const {
  if (factoryPresets.empty()) return nullptr;
  std::vector<const void*> records;
  records.reserve(factoryPresets.size());
  for (const AUPreset& preset : factoryPresets) records.push_back(&preset);
  // No callbacks: the elements are the instance's own records, never retained or released.
  return CFArrayCreate(kCFAllocatorDefault, records.data(), static_cast<CFIndex>(records.size()), nullptr);
}

}  // namespace oru
