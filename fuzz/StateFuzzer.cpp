// Saved-state fuzzing: a state written through ClassInfo on a live instance, then one render call.
// The first byte picks the channels, whether Initialize comes before the write, the form of the round
// trip and the parse options, and how the state is made:
//   even  the rest of the input is property-list bytes (XML or binary), parsed as a host parses a
//         .aupreset file
//   odd   a dictionary built from the input: the unit's own state or an empty one, then edits that set
//         the standard keys or random ones to values of any property-list type, with parameter blobs
//         that are short, of odd length, huge, foreign, or hold NaN, infinite, out-of-range and unknown
//         entries
// Whatever the state, the write must give 0 or -10851; afterwards every parameter is finite and within
// its range with the lock rule holding, the unit's own state must restore exactly (directly and through
// its XML or binary form), and a render of a tame signal must succeed with finite output.
#include "FuzzHost.h"
#include "FuzzInput.h"

#include <CoreFoundation/CoreFoundation.h>
#include <oru/CFRef.h>

#include <LearnBlock.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using fuzz::finding;
using fuzz::FuzzInput;
using oru::CFRef;

// buildState picks a key with in.below(6), so the length of this list and that 6 must change
// together: a longer list leaves its end unpicked, a shorter one is read past its end.
constexpr const char* kStandardKeys[] = {"version", "type", "subtype", "manufacturer", "data", "name"};
// Serves as both the maximum slice set on the unit and the size of the one render, so the render
// asks for the largest slice the unit was told to expect.
constexpr unsigned kRenderFrames = 512;

// value must point to storage of the C type that type names. CFNumberCreate copies the number, so
// callers may pass the address of a local.
CFRef<CFNumberRef> number(CFNumberType type, const void* value) {
  return CFRef<CFNumberRef>(CFNumberCreate(kCFAllocatorDefault, type, value));
}

// Gives null when the bytes are not valid UTF-8, which input bytes often are not, so callers must
// test the result before using it as a key or an element.
CFRef<CFStringRef> string(const std::vector<std::uint8_t>& bytes) {
  return CFRef<CFStringRef>(CFStringCreateWithBytes(kCFAllocatorDefault, bytes.data(),
                                                    static_cast<CFIndex>(bytes.size()), kCFStringEncodingUTF8, false));
}

// The type callbacks make the dictionary retain its keys and values, so callers' CFRefs may drop
// theirs, and compare keys by CFEqual rather than by address.
CFRef<CFMutableDictionaryRef> newDictionary() {
  return CFRef<CFMutableDictionaryRef>(CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// Most significant byte first, whatever the machine's own order: 0x01020304 is appended as 01 02
// 03 04.
void appendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(word >> shift));
}

// A parameter blob: a magic (mostly the right one), a few entries the input describes, repeated to a
// huge length when asked, and a tail of stray bytes or a cut.
CFRef<CFDataRef> makeBlob(FuzzInput& in) {
  std::vector<std::uint8_t> bytes;
  // Draws 3 to 7 fall to the default, so five of the eight give the right magic and the entries
  // behind it get exercised too.
  switch (in.below(8)) {
    case 0: {
      const std::vector<std::uint8_t> magic = in.take(4);
      bytes = magic;
      break;
    }
    // One byte short, so every entry after it starts a byte earlier than it would behind a full
    // magic.
    case 1: bytes = {'O', 'R', 'U'}; break;
    case 2: bytes = {'o', 'r', 'u', 'p'}; break;
    default: bytes = {'O', 'R', 'U', 'p'}; break;
  }
  struct Entry {
    std::uint32_t id;
    float value;
  };
  std::vector<Entry> entries(in.below(24));
  for (Entry& e : entries) {
    // Two draws in three give an id from 0 to Count + 1, so the two ids just past the last
    // parameter turn up beside the real ones; the rest come from a list of far-off ids.
    e.id = in.below(3) != 0 ? in.below(SorvantaParam::Count + 2)
                            : in.oneOf<std::uint32_t>({99, 0xFFFFFFFFu, 0x80000000u, contract::kLearnPropertyId, in.u32()});
    e.value = fuzz::edgyFloat(in);
  }
  // The largest blob has 23 entries of 8 bytes repeated 4000 times, 736,000 bytes before the magic
  // and tail. Any repeat above 1 also makes each id occur more than once.
  const std::size_t repeats = entries.empty() ? 1 : in.oneOf<std::size_t>({1, 1, 1, 2, 300, 4000});
  for (std::size_t r = 0; r < repeats; ++r) {
    for (const Entry& e : entries) {
      appendWord(bytes, e.id);
      // The bit pattern is stored, not a converted number, so NaN, infinity and negative zero
      // reach the blob as they are.
      appendWord(bytes, std::bit_cast<std::uint32_t>(e.value));
    }
  }
  // At most 7, one less than the 8 bytes of an entry, so a cut never removes a whole entry and
  // added bytes never form one.
  const unsigned tail = in.below(8);
  if (in.flag()) {
    // The min matters when there are no entries: a 4-byte magic with a tail of 7 loses 4 bytes and
    // leaves an empty blob, where an unclamped cut would step before begin().
    bytes.erase(bytes.end() - std::min<std::ptrdiff_t>(tail, std::ssize(bytes)), bytes.end());  // cut the last entry
  } else {
    for (unsigned i = 0; i < tail; ++i) bytes.push_back(in.byte());
  }
  return CFRef<CFDataRef>(CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size())));
}

// Declared ahead because makeContainer and makeValue call each other; depth, raised by one at each
// container, is what ends the recursion.
CFRef<CFTypeRef> makeValue(FuzzInput& in, const AudioComponentDescription& unit, int depth);

CFRef<CFTypeRef> makeContainer(FuzzInput& in, const AudioComponentDescription& unit, int depth, bool array) {
  const unsigned count = in.below(5);
  if (array) {
    CFRef<CFMutableArrayRef> a(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
    for (unsigned i = 0; i < count; ++i) {
      const CFRef<CFTypeRef> v = makeValue(in, unit, depth + 1);
      // makeValue gives null for a string that is not UTF-8. Such an element is skipped, as the
      // array's callbacks cannot retain null, so the array may end up shorter than count.
      if (v) CFArrayAppendValue(a.get(), v.get());
    }
    // release() hands the reference over to the CFRef of the wider type, so the retain count stays
    // the same.
    return CFRef<CFTypeRef>(a.release());
  }
  CFRef<CFMutableDictionaryRef> d = newDictionary();
  for (unsigned i = 0; i < count; ++i) {
    const CFRef<CFStringRef> key = string(in.take(in.below(8)));
    const CFRef<CFTypeRef> v = makeValue(in, unit, depth + 1);
    // A key drawn twice, the empty string included, replaces the earlier value, so the dictionary
    // can hold fewer than count pairs.
    if (key && v) CFDictionarySetValue(d.get(), key.get(), v.get());
  }
  return CFRef<CFTypeRef>(d.release());
}

// A value of any property-list type, biased toward what the state's keys hold and their edges.
CFRef<CFTypeRef> makeValue(FuzzInput& in, const AudioComponentDescription& unit, int depth) {
  // Draws 8 and 9 make containers and are possible at depths 0, 1 and 2 only. With up to four
  // members each, one value holds at most 4 * 4 * 4 = 64 leaves.
  const std::uint32_t kinds = depth < 3 ? 10 : 8;  // containers only a few levels deep
  switch (in.below(kinds)) {
    case 0: {
      const SInt32 v = in.oneOf<SInt32>({0, static_cast<SInt32>(unit.componentType),
                                         static_cast<SInt32>(unit.componentSubType),
                                         static_cast<SInt32>(unit.componentManufacturer), 1, -1, INT32_MIN,
                                         INT32_MAX, static_cast<SInt32>(in.u32())});
      return CFRef<CFTypeRef>(number(kCFNumberSInt32Type, &v).release());
    }
    case 1: {
      // Adding 2^32 to the subtype leaves its low 32 bits unchanged, so a reader that narrows
      // before comparing would take it for a match. INT32_MAX + 1 and INT32_MIN - 1 are the
      // nearest values that do not fit in 32 bits.
      const SInt64 v = in.oneOf<SInt64>({SInt64{1} << 32, SInt64{unit.componentSubType} + (SInt64{1} << 32),
                                         SInt64{INT32_MAX} + 1, SInt64{INT32_MIN} - 1, unit.componentType,
                                         static_cast<SInt64>(in.u64())});
      return CFRef<CFTypeRef>(number(kCFNumberSInt64Type, &v).release());
    }
    case 2: {
      // A double holds any 32-bit code exactly, so the plain subtype is a true match in another
      // number type, while the one with 0.5 added matches only if the fraction is dropped.
      const double v = in.oneOf<double>({0.0, -0.0, 0.5, std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(), 1e300,
                                         static_cast<double>(unit.componentSubType),
                                         static_cast<double>(unit.componentSubType) + 0.5, in.rawDouble()});
      return CFRef<CFTypeRef>(number(kCFNumberFloat64Type, &v).release());
    }
    case 3: {
      // A float has 24 significant bits, so a 32-bit code may be rounded: from 2^30 up to 2^31
      // neighbouring floats are 128 apart.
      const float v = in.flag() ? static_cast<float>(unit.componentManufacturer) : fuzz::edgyFloat(in);
      return CFRef<CFTypeRef>(number(kCFNumberFloat32Type, &v).release());
    }
    case 4:
      // The constants are borrowed, so a reference is added for the CFRef to drop later.
      return CFRef<CFTypeRef>::retain(in.flag() ? kCFBooleanTrue : kCFBooleanFalse);
    case 5: {
      if (in.flag()) return CFRef<CFTypeRef>::retain(in.flag() ? CFSTR("Default") : CFSTR(""));
      return CFRef<CFTypeRef>(string(in.take(in.below(40))).release());
    }
    case 6: case 7:
      return CFRef<CFTypeRef>(makeBlob(in).release());
    default:
      return makeContainer(in, unit, depth, in.flag());
  }
}

// A state dictionary (or, now and then, something that is not one) built from the input.
CFRef<CFTypeRef> buildState(FuzzInput& in, AudioUnit unit, const AudioComponentDescription& description) {
  CFRef<CFMutableDictionaryRef> state;
  // Three draws in four start from the unit's own state, so a few edits leave a nearly valid
  // dictionary that gets past the first checks.
  if (in.below(4) != 0) {
    CFPropertyListRef own = nullptr;
    UInt32 size = sizeof own;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &own, &size) != noErr ||
        own == nullptr)
      finding("the unit gave no state");
    // The host owns the reference that reading ClassInfo returns; this CFRef drops it once the
    // mutable copy is made.
    const CFRef<CFPropertyListRef> owned(own);
    state = CFRef<CFMutableDictionaryRef>(
        CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(owned.get())));
  } else {
    state = newDictionary();
  }
  const unsigned edits = in.below(10);
  for (unsigned e = 0; e < edits; ++e) {
    CFRef<CFTypeRef> key;
    // Draws 2 to 7 pick a standard key, so six edits in eight touch what the unit may read. Edits
    // can hit the same key again, and the last one counts.
    switch (in.below(8)) {
      case 0: key = CFRef<CFTypeRef>(string(in.take(in.below(12))).release()); break;
      case 1: {
        // Property-list dictionaries take only string keys, so a number here makes a dictionary
        // that no preset file could hold.
        const SInt32 k = static_cast<SInt32>(in.u32());
        key = CFRef<CFTypeRef>(number(kCFNumberSInt32Type, &k).release());
        break;
      }
      // CFSTR accepts only literals; this is the function behind it, used here because the key is
      // picked at run time.
      default: key = CFRef<CFTypeRef>::retain(__CFStringMakeConstantString(kStandardKeys[in.below(6)])); break;
    }
    if (!key) continue;
    if (in.below(6) == 0) {
      CFDictionaryRemoveValue(state.get(), key.get());
    } else if (const CFRef<CFTypeRef> value = makeValue(in, description, 0)) {
      CFDictionarySetValue(state.get(), key.get(), value.get());
    }
  }
  // Drawn after the edits, so the dictionary built above is simply dropped. makeValue may also
  // give a small dictionary of its own, or null.
  if (in.below(16) == 0) return makeValue(in, description, 0);  // not a dictionary at all
  return CFRef<CFTypeRef>(state.release());
}

// The rest of the input as property-list bytes, parsed as a host parses a preset file.
CFRef<CFTypeRef> parseState(FuzzInput& in, CFOptionFlags options) {
  const std::vector<std::uint8_t> bytes = in.rest();
  const CFRef<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size())));
  if (!data) finding("CFDataCreate failed for %zu bytes", bytes.size());
  CFErrorRef error = nullptr;
  CFPropertyListFormat format = 0;
  CFRef<CFTypeRef> plist(CFPropertyListCreateWithData(kCFAllocatorDefault, data.get(), options, &format, &error));
  // The caller owns an error that the parse returns, so it is wrapped before the checks below; on
  // success it wraps null.
  const CFRef<CFErrorRef> ownedError(error);
  // This check and the next two test the property-list parser itself: a result or an error, never
  // both or neither, and no format but XML or binary.
  if (!plist && !error) finding("a failed parse reported no error");
  if (plist && error) finding("a successful parse reported an error");
  if (plist && format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0)
    finding("a parse reported format %ld", static_cast<long>(format));
  // Null for bytes that do not parse. The caller still writes that to the unit, so the null case
  // is tested as well.
  return plist;
}

// Returns a reference the caller owns. Since a finding aborts, code after the checks can rely on a
// non-null dictionary.
CFRef<CFDictionaryRef> readState(AudioUnit unit) {
  CFPropertyListRef state = nullptr;
  UInt32 size = sizeof state;
  if (const OSStatus s = AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                              &size);
      s != noErr || state == nullptr || size != sizeof state)
    finding("reading ClassInfo gave %d", static_cast<int>(s));
  if (CFGetTypeID(state) != CFDictionaryGetTypeID()) finding("the unit's state is not a dictionary");
  return CFRef<CFDictionaryRef>(static_cast<CFDictionaryRef>(state));
}

// The property's value is the reference itself, so the address of a local holding it is passed,
// with the size of a pointer. A null state thus arrives as a valid pointer to null.
OSStatus writeState(AudioUnit unit, CFTypeRef state) {
  const CFPropertyListRef value = state;
  return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &value, sizeof value);
}

// Copies the bytes out, so the result does not depend on the dictionary staying alive.
std::vector<std::uint8_t> blobOf(CFDictionaryRef state) {
  const CFTypeRef data = CFDictionaryGetValue(state, CFSTR("data"));
  if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID()) finding("the unit's state has no data blob");
  const auto d = static_cast<CFDataRef>(data);
  const UInt8* p = CFDataGetBytePtr(d);
  return std::vector<std::uint8_t>(p, p + CFDataGetLength(d));
}

void checkParameters(AudioUnit unit) {
  float values[SorvantaParam::Count];
  for (AudioUnitParameterID id = 0; id < SorvantaParam::Count; ++id) {
    AudioUnitParameterInfo info{};
    UInt32 size = sizeof info;
    AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info, &size);
    if (AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &values[id]) != noErr)
      finding("parameter %u cannot be read", static_cast<unsigned>(id));
    const float v = values[id];
    // NaN compares false with both bounds and would pass the range test alone, so isfinite is
    // needed as well.
    if (!std::isfinite(v) || v < info.minValue || v > info.maxValue)
      finding("parameter %u (%s) is %g, outside %g .. %g after a state write", static_cast<unsigned>(id), info.name,
              static_cast<double>(v), static_cast<double>(info.minValue), static_cast<double>(info.maxValue));
  }
  // Needs both values, so it waits until the loop has read them all. The switch counts as on from
  // 0.5, and OUTPUT must then equal zero exactly, with no tolerance.
  if (values[SorvantaParam::AutoGain] >= 0.5f && values[SorvantaParam::Output] != 0.0f)
    finding("AUTO GAIN is on with OUTPUT at %g after a state write", static_cast<double>(values[SorvantaParam::Output]));
}

// The unit's own state must come back exactly: written straight back, and through its XML or binary form
// as a host stores it.
void checkRoundTrip(AudioUnit unit, bool binary) {
  const CFRef<CFDictionaryRef> saved = readState(unit);
  if (!CFPropertyListIsValid(saved.get(), kCFPropertyListXMLFormat_v1_0)) finding("the unit's state is no property list");
  if (const OSStatus s = writeState(unit, saved.get()); s != noErr) finding("the unit refused its own state (%d)", static_cast<int>(s));
  const CFRef<CFDictionaryRef> again = readState(unit);
  // saved stays the reference for every comparison here, so a drift that builds up over the two
  // restores shows too.
  if (blobOf(saved.get()) != blobOf(again.get())) finding("restoring the unit's own state changed its blob");

  const CFPropertyListFormat format = binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0;
  CFErrorRef error = nullptr;
  const CFRef<CFDataRef> bytes(CFPropertyListCreateData(kCFAllocatorDefault, saved.get(), format, 0, &error));
  const CFRef<CFErrorRef> ownedError(error);
  if (!bytes) finding("the unit's state cannot be written as a property list");
  const CFRef<CFTypeRef> parsed(
      CFPropertyListCreateWithData(kCFAllocatorDefault, bytes.get(), kCFPropertyListImmutable, nullptr, nullptr));
  if (!parsed) finding("the unit's state does not parse back from its own property list");
  // Compares the two property lists before the unit sees the parsed one, so a loss in the
  // conversion is told apart from a loss in the unit's restore below.
  if (!CFEqual(parsed.get(), saved.get())) finding("the unit's state changed through its property list");
  if (const OSStatus s = writeState(unit, parsed.get()); s != noErr)
    finding("the unit refused its own state read back from a property list (%d)", static_cast<int>(s));
  const CFRef<CFDictionaryRef> third = readState(unit);
  if (blobOf(saved.get()) != blobOf(third.get())) finding("the state changed through its property list");
  const CFTypeRef name = CFDictionaryGetValue(saved.get(), CFSTR("name"));
  const CFTypeRef thirdName = CFDictionaryGetValue(third.get(), CFSTR("name"));
  // Either both names are missing or both are present and equal. The null tests come first because
  // CFEqual must not be given null.
  if ((name == nullptr) != (thirdName == nullptr) || (name != nullptr && !CFEqual(name, thirdName)))
    finding("the preset name changed through the state's property list");
}

// Needs an initialized unit and one vector per input channel in feed.samples. They are filled
// before the render, which pulls its input through the feed's callback.
void renderOnce(AudioUnit unit, fuzz::InputFeed& feed, UInt32 channels) {
  for (std::vector<float>& samples : feed.samples) {
    samples.resize(kRenderFrames);
    // 0.05 radians a frame is about 382 Hz at 48000 Hz, so 512 frames hold about four cycles,
    // peaking at 0.7.
    for (unsigned i = 0; i < kRenderFrames; ++i) samples[i] = static_cast<float>(0.7 * std::sin(0.05 * i));
  }
  fuzz::HostBuffers out(channels, kRenderFrames);
  const AudioTimeStamp stamp = fuzz::sampleTime(0);
  AudioUnitRenderActionFlags flags = 0;
  if (const OSStatus s = AudioUnitRender(unit, &flags, &stamp, 0, kRenderFrames, out.own(kRenderFrames)); s != noErr)
    finding("render after a state write gave %d", static_cast<int>(s));
  out.readBack(kRenderFrames);
  for (unsigned c = 0; c < channels; ++c)
    for (unsigned i = 0; i < kRenderFrames; ++i)
      if (!std::isfinite(out.channel(c)[i])) finding("output channel %u frame %u is not finite after a state write", c, i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  // For example 0x16 has bits 1, 2 and 4 set: a parsed state, one channel, Initialize after the
  // write, an XML round trip and parse option 1, mutable containers.
  const std::uint8_t mode = in.byte();
  const UInt32 channels = (mode & 2) != 0 ? 1 : 2;
  const bool initializeFirst = (mode & 4) == 0;
  const bool binaryRoundTrip = (mode & 8) != 0;
  const CFOptionFlags parseOptions = (mode >> 4) % 3;  // immutable, mutable containers, mutable leaves too

  fuzz::Unit instance;
  fuzz::InputFeed feed;
  feed.samples.assign(channels, {});
  // Set before either Initialize call below, since formats and the maximum slice are meant to be
  // fixed while a unit is uninitialized.
  if (instance.setFormats(48000, channels, channels) != noErr ||
      instance.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, kRenderFrames) != noErr ||
      instance.setRenderCallback(feed.callback()) != noErr)
    finding("the unit refused a supported setup");
  const AudioUnit unit = instance.unit();
  if (initializeFirst && AudioUnitInitialize(unit) != noErr) finding("Initialize failed");

  const CFRef<CFTypeRef> state =
      (mode & 1) == 0 ? parseState(in, parseOptions) : buildState(in, unit, instance.description());
  const OSStatus status = writeState(unit, state.get());
  fuzz::trace("state write gave %d", static_cast<int>(status));
  if (status != noErr && status != kAudioUnitErr_InvalidPropertyValue)
    finding("a state write gave %d (0 or -10851 expected)", static_cast<int>(status));
  if (status == noErr) {
    AUPreset preset{};
    UInt32 presetSize = sizeof preset;
    AudioUnitGetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, &presetSize);
    // The name comes back with a reference the host must drop, which this CFRef does.
    const CFRef<CFStringRef> name(preset.presetName);
    const CFTypeRef given = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state.get()), CFSTR("name"));
    // Only a name that a saved state can carry again is presented.
    if (given != nullptr && CFGetTypeID(given) == CFStringGetTypeID() &&
        CFPropertyListIsValid(given, kCFPropertyListXMLFormat_v1_0) &&
        (preset.presetNumber != -1 || !CFEqual(given, name.get())))
      finding("a restored state's name did not become the present user preset");
  }
  fuzz::drainMainQueue();
  // Runs after a refused write too, so a refusal must leave the unit with valid parameters and a
  // state that still restores.
  checkParameters(unit);
  checkRoundTrip(unit, binaryRoundTrip);

  // On this path the write, the parameter checks and the round trip all ran on an uninitialized
  // unit, so the render shows whether a state restored that early still works after Initialize.
  if (!initializeFirst && AudioUnitInitialize(unit) != noErr) finding("Initialize failed");
  renderOnce(unit, feed, channels);
  return 0;
}
