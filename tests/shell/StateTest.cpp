// Saved state and presets of AudioUnitBase driven like a host: the ClassInfo dictionary and its blob byte
// for byte, the restore rules for foreign, corrupt and partial states, the lock after a restore, factory
// presets and the present preset, the announcements heard through real listeners, and .aupreset files.
#include <AudioUnitBase.h>
#include <Sorvanta.h>
#include <SorvantaParameters.h>

#include <AudioToolbox/AudioToolbox.h>
#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>
#include <oru/CFRef.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using oru::CFRef;
using oru::ParamDef;
using oru::PresetDef;
using P = SorvantaParam;
using Bytes = std::vector<UInt8>;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr OSStatus kInvalid = kAudioUnitErr_InvalidPropertyValue;

// The three codes are four ASCII characters read as one big-endian number. As decimals they are
// 1635083896, 1400010356 and 1416785014, the integers that stand in the XML preset further down,
// so changing a code here means changing that text too.
constexpr OSType kType = 0x61756678;          // 'aufx'
constexpr OSType kSubtype = 0x53727674;       // 'Srvt'
constexpr OSType kManufacturer = 0x54726C76;  // 'Trlv'
constexpr AudioComponentDescription kProduct{kType, kSubtype, kManufacturer, 0, 0};

// Basic CF helpers -------------------------------------------------------------------------------------

CFRef<CFStringRef> str(const char* text) {
  // CFRef takes over the reference that the Create call returns and adds none of its own; the
  // retain counts of 1 checked below rely on that.
  return CFRef<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8));
}

// Null is tested before CFGetTypeID, which must not be given null. A value that is null, no
// string, or too long for 255 bytes of UTF-8 comes back as a marker, so a comparison fails with a
// readable message instead of crashing.
std::string text(CFTypeRef s) {
  char buffer[256] = {};
  if (s == nullptr || CFGetTypeID(s) != CFStringGetTypeID() ||
      !CFStringGetCString(static_cast<CFStringRef>(s), buffer, sizeof buffer, kCFStringEncodingUTF8)) {
    return "<no string>";
  }
  return buffer;
}

// CFNumberCreate reads the value through the pointer during the call, so the address of the
// parameter is enough.
CFRef<CFNumberRef> number(SInt32 value) {
  return CFRef<CFNumberRef>(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value));
}

CFRef<CFDataRef> data(const Bytes& bytes) {
  return CFRef<CFDataRef>(CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size())));
}

// Null or a value of another type gives an empty vector. A saved blob without entries is still
// four bytes of magic, so the two cannot be confused in a comparison.
Bytes bytesOf(CFTypeRef d) {
  if (d == nullptr || CFGetTypeID(d) != CFDataGetTypeID()) return {};
  const auto ref = static_cast<CFDataRef>(d);
  const UInt8* p = CFDataGetBytePtr(ref);
  return Bytes(p, p + CFDataGetLength(ref));
}

// The temporary key may die at the end of the statement, since CFString keys are matched by
// content and not by address. The result is borrowed from the dictionary, which must outlive its
// use; a missing key gives null.
CFTypeRef lookup(CFDictionaryRef dictionary, const char* key) {
  return CFDictionaryGetValue(dictionary, str(key).get());
}

// The key's value as a signed 32-bit number, or a marker that it is none.
SInt64 numberAt(CFDictionaryRef dictionary, const char* key) {
  const CFTypeRef value = lookup(dictionary, key);
  SInt32 n = 0;
  // CFNumberGetValue returns false when the conversion loses something, so a number too wide for
  // 32 bits gives the marker and not its low half.
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID() ||
      !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &n)) {
    // INT32_MAX + 1 is 2147483648, one more than an SInt32 can hold. No number read successfully
    // can equal it, which is why the function returns 64 bits.
    return SInt64{INT32_MAX} + 1;
  }
  return n;
}

// The CFType callbacks make the dictionary retain its keys and values and compare keys with
// CFEqual. The helpers below depend on both: they insert temporaries that are released at the end
// of the same statement.
CFRef<CFMutableDictionaryRef> newDictionary() {
  return CFRef<CFMutableDictionaryRef>(CFDictionaryCreateMutable(kCFAllocatorDefault, 0,
                                                                 &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks));
}

// Blobs and state dictionaries -------------------------------------------------------------------------

void appendWord(Bytes& bytes, std::uint32_t word) {
  // Shifts of 24, 16, 8 and 0 put the highest byte first, whatever the byte order of the machine.
  // The word 0x40800000, which is 4.0f, becomes 40 80 00 00.
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<UInt8>(word >> shift));
}

// "ORUp" (or another magic) and big-endian (ID, value bits) entries.
Bytes blob(const std::vector<std::pair<std::uint32_t, float>>& entries, const char* magic = "ORUp") {
  // Copies exactly four characters and no terminator, so magic needs at least four. With n entries
  // the result is 4 + 8n bytes long: 12 for a single entry.
  Bytes bytes(magic, magic + 4);
  for (const auto& [id, value] : entries) {
    appendWord(bytes, id);
    // The bits are carried over unconverted, so NaN, infinities and -0 can be put into a blob like
    // any other value.
    appendWord(bytes, std::bit_cast<std::uint32_t>(value));
  }
  return bytes;
}

// Takes the left side by value so that a temporary from blob() can be extended. The tests use it
// to hang incomplete entries on the end of a well-formed blob.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// replaced() copies these keys and no others, so an additional key in the base, such as "hook"
// further down, does not reach the copy.
constexpr const char* kStateKeys[] = {"version", "type", "subtype", "manufacturer", "data", "name"};

// A copy of the standard keys of base with one replaced by value (null: the key is left out).
CFRef<CFMutableDictionaryRef> replaced(CFDictionaryRef base, const char* key, CFTypeRef value) {
  CFRef<CFMutableDictionaryRef> copy = newDictionary();
  for (const char* k : kStateKeys) {
    // The chosen key takes value even when base lacks it, and a null value drops it. The other
    // keys share the base's objects, which the copy retains for itself.
    const CFTypeRef v = std::strcmp(k, key) == 0 ? value : lookup(base, k);
    if (v != nullptr) CFDictionarySetValue(copy.get(), str(k).get(), v);
  }
  return copy;
}

// A state as a host would hand it over: the component's codes, version 0, the blob and a name.
CFRef<CFMutableDictionaryRef> stateWith(const Bytes& blobBytes, const char* name = "Restored",
                                        const AudioComponentDescription& d = kProduct) {
  CFRef<CFMutableDictionaryRef> state = newDictionary();
  // The codes go in as signed numbers because that is how a saved state holds them. A code with
  // its top bit set turns negative: 0xC0DE0001 is stored as -1059192831.
  const std::pair<const char*, SInt32> numbers[] = {{"version", 0},
                                                    {"type", static_cast<SInt32>(d.componentType)},
                                                    {"subtype", static_cast<SInt32>(d.componentSubType)},
                                                    {"manufacturer", static_cast<SInt32>(d.componentManufacturer)}};
  for (const auto& [key, value] : numbers) CFDictionarySetValue(state.get(), str(key).get(), number(value).get());
  CFDictionarySetValue(state.get(), str("data").get(), data(blobBytes).get());
  CFDictionarySetValue(state.get(), str("name").get(), str(name).get());
  return state;
}

// Units -------------------------------------------------------------------------------------------------

float get(const oru::AudioUnitBase& unit, AudioUnitParameterID id) {
  // Starting from NaN makes a failed read visible: besides the error reported for the call, the
  // value then equals no expected number.
  float value = kNaN;
  EXPECT_EQ(unit.getParameter(id, kAudioUnitScope_Global, 0, &value), noErr) << id;
  return value;
}

// Goes through the call a host uses and expects it to succeed, so it is meant for writable rows.
// Meters are moved by rendering or, in the small unit below, by storeParamValue.
void set(oru::AudioUnitBase& unit, AudioUnitParameterID id, float value) {
  EXPECT_EQ(unit.setParameter(id, kAudioUnitScope_Global, 0, value, 0), noErr) << id;
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Every parameter's bit pattern, so that NaN and -0 compare exactly.
std::vector<std::uint32_t> snapshot(const oru::AudioUnitBase& unit) {
  // IDs run from 0 to paramCount() - 1 without gaps, so the position in the vector is the ID.
  // Tests use this to patch single entries of an expected snapshot.
  std::vector<std::uint32_t> all;
  for (unsigned id = 0; id < unit.paramCount(); ++id) all.push_back(bits(get(unit, id)));
  return all;
}

// copyClassInfo hands its caller a reference of its own, which the CFRef adopts and releases.
CFRef<CFMutableDictionaryRef> save(oru::AudioUnitBase& unit) { return CFRef<CFMutableDictionaryRef>(unit.copyClassInfo()); }

// Drives the render thread's side once, so that the meters hold what a real block left in them.
void renderBlock(Sorvanta& unit) {
  constexpr unsigned kFrames = 512;
  // prepare comes before process and announces the same 512 frames and two channels that process
  // is then given.
  unit.prepare(48000.0, kFrames, 2);
  std::vector<float> left(kFrames), right(kFrames);
  for (unsigned i = 0; i < kFrames; ++i) {
    left[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    // The right channel is a quarter of the left, with peaks near 0.125 against 0.5, so both
    // channels carry a signal well above the meters' lower end.
    right[i] = 0.25f * left[i];
  }
  const float* in[] = {left.data(), right.data()};
  // Input and output point to the same two buffers, so the block is processed in place.
  float* out[] = {left.data(), right.data()};
  unit.process(in, out, 2, kFrames);
}

// Relies on the meters being one unbroken run of IDs, 13 to 23. A meter added outside that run
// would be taken for a saved parameter by the restore tests.
bool isMeter(AudioUnitParameterID id) { return id >= P::InL && id <= P::MatchGain; }

// What the host's listeners heard, in order: "all parameters", "parameter N", "property N".
class Listeners {
 public:
  // Both registrations pass this as user data, so the object must stay where it is until the
  // destructor has removed them, and the watched unit must outlive it.
  explicit Listeners(oru::AudioUnitBase& watched) : unit(watched) {
    EXPECT_EQ(AUListenerCreate(&Listeners::parameterHeard, this, nullptr, nullptr, 0.0f, &listener), noErr);
    const AudioUnitParameter any{unit.hostInstance(), kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
    EXPECT_EQ(AUListenerAddParameter(listener, nullptr, &any), noErr);
    EXPECT_EQ(unit.addPropertyListener(kAudioUnitProperty_PresentPreset, &Listeners::propertyHeard, this), noErr);
  }
  // Removes the property listener with the same function and user data it was added with. Left in
  // place, a later announcement would call into a destroyed object.
  ~Listeners() {
    unit.removePropertyListenerWithUserData(kAudioUnitProperty_PresentPreset, &Listeners::propertyHeard, this);
    AUListenerDispose(listener);
  }
  // A copy would dispose the same listener a second time, and its own address would be registered
  // nowhere.
  Listeners(const Listeners&) = delete;
  Listeners& operator=(const Listeners&) = delete;

  // Delivers deferred announcements first, so that only what follows is heard.
  void clear() {
    oru_dispatch_drain_main_queue();
    events.clear();
    valuesWhenAnnounced.clear();
    presetWhenAnnounced.clear();
  }

  std::vector<std::string> events;
  // The unit's values and present preset number when "all parameters" was heard.
  std::vector<std::vector<std::uint32_t>> valuesWhenAnnounced;
  // This vector and valuesWhenAnnounced each gain one element per "all parameters" event and none
  // for other events, so their indexes match each other but not those of events.
  std::vector<SInt32> presetWhenAnnounced;

 private:
  // Adds nothing when the announcement names the watched unit, the global scope (0) and element 0.
  // Anything else becomes part of the text, for example "parameter 3 in 1/0", so comparing plain
  // strings checks the origin as well.
  static std::string where(AudioUnit from, const oru::AudioUnitBase& unit, AudioUnitScope scope,
                           AudioUnitElement element) {
    std::string s;
    if (from != unit.hostInstance()) s += " from another unit";
    if (scope != 0 || element != 0) s += " in " + std::to_string(scope) + "/" + std::to_string(element);
    return s;
  }
  // The unit is read inside the callback, not afterwards. That is what lets a test tell whether
  // values and present preset were already final when listeners were told.
  static void parameterHeard(void* self, void*, const AudioUnitParameter* p, AudioUnitParameterValue) {
    auto& l = *static_cast<Listeners*>(self);
    const std::string place = where(p->mAudioUnit, l.unit, p->mScope, p->mElement);
    if (p->mParameterID == kAUParameterListener_AnyParameter) {
      l.events.push_back("all parameters" + place);
      l.valuesWhenAnnounced.push_back(snapshot(l.unit));
      l.presetWhenAnnounced.push_back(l.unit.presentPreset().presetNumber);
    } else {
      l.events.push_back("parameter " + std::to_string(p->mParameterID) + place);
    }
  }
  // The number in the text is the property ID; kAudioUnitProperty_PresentPreset is 36.
  static void propertyHeard(void* self, AudioUnit from, AudioUnitPropertyID id, AudioUnitScope scope,
                            AudioUnitElement element) {
    auto& l = *static_cast<Listeners*>(self);
    l.events.push_back("property " + std::to_string(id) + where(from, l.unit, scope, element));
  }

  // A reference and not a copy: callbacks read the unit's current state through it, and the
  // destructor uses it to unregister.
  oru::AudioUnitBase& unit;
  AUParameterListenerRef listener = nullptr;
};

// One announcement for all parameters, then one for the present preset, and none per parameter.
// Restoring a state and choosing a factory preset are both held to this list, order included.
const std::vector<std::string> kRestoreAnnouncements{"all parameters", "property 36"};

// The product, opened on its own instance record, with a host listening.
class ProductState : public ::testing::Test {
 protected:
  // The body runs once record, unit and listeners exist, so whatever is still queued is delivered
  // before the test starts. The destructor's body runs while they still exist, so queued work does
  // not meet a destroyed unit.
  ProductState() { oru_dispatch_drain_main_queue(); }
  ~ProductState() override { oru_dispatch_drain_main_queue(); }

  // The order of these three members matters. The unit is given the record's address and the
  // listeners hold the unit, and destruction runs in reverse: listeners first, record last.
  ComponentInstanceRecord record{nullptr};
  Sorvanta unit{&record, kProduct};
  Listeners heard{unit};
};

// Sets every writable parameter to a distinct in-range value that is no row's default.
void setDistinctValues(oru::AudioUnitBase& unit, float fraction) {
  // The value lies at the given fraction of the row's range: 0.37 of a range from 0 to 10 is 3.7,
  // and 1.0 is the maximum. Tests that need the resulting values read them back from the unit and
  // do not repeat this formula.
  for (unsigned id = 0; id < unit.paramCount(); ++id) {
    const ParamDef& def = unit.paramDefs()[id];
    if (!def.readOnly) set(unit, id, def.minValue + fraction * (def.maxValue - def.minValue));
  }
}

// The dictionary ----------------------------------------------------------------------------------------

TEST_F(ProductState, ClassInfoHoldsCodesNameAndBigEndianBlob) {
  set(unit, P::Ratio, 4.0f);
  set(unit, P::Color, 2.0f);
  set(unit, P::LearnHit, 17.0f);
  renderBlock(unit);  // meters move; they must not be saved
  // Proves that the block really moved a meter. Without it, the missing meter entries in the blob
  // would show little.
  ASSERT_GT(get(unit, P::InL), -60.0f);

  const CFRef<CFMutableDictionaryRef> state = save(unit);
  ASSERT_TRUE(state);
  ASSERT_EQ(CFGetTypeID(state.get()), CFDictionaryGetTypeID());
  for (const char* key : {"version", "type", "subtype", "manufacturer"}) {
    const CFTypeRef value = lookup(state.get(), key);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_EQ(CFGetTypeID(value), CFNumberGetTypeID()) << key;
  }
  EXPECT_EQ(numberAt(state.get(), "version"), 0);
  EXPECT_EQ(numberAt(state.get(), "type"), SInt32{0x61756678});
  EXPECT_EQ(numberAt(state.get(), "subtype"), SInt32{0x53727674});
  EXPECT_EQ(numberAt(state.get(), "manufacturer"), SInt32{0x54726C76});
  EXPECT_EQ(text(lookup(state.get(), "name")), "Default");
  // The four numbers, the name and the data make six, so a key added by mistake is noticed.
  EXPECT_EQ(CFDictionaryGetCount(state.get()), 6);
  ASSERT_NE(lookup(state.get(), "data"), nullptr);
  ASSERT_EQ(CFGetTypeID(lookup(state.get(), "data")), CFDataGetTypeID());

  // The 19 writable rows in ID order; the eleven meters (13 to 23) are left out.
  const Bytes expected = {
      0x4F, 0x52, 0x55, 0x70,                          // "ORUp"
      0x00, 0x00, 0x00, 0x00, 0xC1, 0xA0, 0x00, 0x00,  // THRESHOLD -20
      0x00, 0x00, 0x00, 0x01, 0x40, 0x80, 0x00, 0x00,  // RATIO 4
      0x00, 0x00, 0x00, 0x02, 0x41, 0x20, 0x00, 0x00,  // ATTACK 10
      0x00, 0x00, 0x00, 0x03, 0x42, 0xF0, 0x00, 0x00,  // RELEASE 120
      0x00, 0x00, 0x00, 0x04, 0x41, 0x00, 0x00, 0x00,  // KNEE 8
      0x00, 0x00, 0x00, 0x05, 0x42, 0x70, 0x00, 0x00,  // SC HPF 60
      0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00,  // OUTPUT 0
      0x00, 0x00, 0x00, 0x07, 0x42, 0xC8, 0x00, 0x00,  // MIX 100
      0x00, 0x00, 0x00, 0x08, 0x3F, 0x80, 0x00, 0x00,  // AUTO RELEASE 1
      0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00,  // LOOK-AHEAD 0
      0x00, 0x00, 0x00, 0x0A, 0x3F, 0x80, 0x00, 0x00,  // STEREO LINK 1
      0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00,  // MID / SIDE 0
      0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00,  // AUTO GAIN 0
      0x00, 0x00, 0x00, 0x18, 0x40, 0x4C, 0xCC, 0xCD,  // PEAK CREST 3.2
      0x00, 0x00, 0x00, 0x19, 0x42, 0xA6, 0x00, 0x00,  // RELEASE PEAK 83
      0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x00,  // DELTA 0
      0x00, 0x00, 0x00, 0x1B, 0x40, 0x00, 0x00, 0x00,  // COLOR 2
      0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x00,  // LEARN 0
      0x00, 0x00, 0x00, 0x1D, 0x41, 0x88, 0x00, 0x00,  // LEARN HIT 17
  };
  // 4 bytes of magic and 19 entries of 8 bytes: 4 + 152 = 156. This guards the table above against
  // a lost or doubled byte before it is compared.
  ASSERT_EQ(expected.size(), 156u);
  EXPECT_EQ(bytesOf(lookup(state.get(), "data")), expected);
}

TEST_F(ProductState, ClassInfoIsANewDictionaryEachTime) {
  const CFRef<CFMutableDictionaryRef> first = save(unit);
  const CFRef<CFMutableDictionaryRef> second = save(unit);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  // A count of 1 means that the caller holds the single reference and the unit keeps none, so a
  // host may change the dictionary without touching the unit.
  EXPECT_EQ(CFGetRetainCount(first.get()), 1);
  // Two different objects with equal content: nothing in a saved state depends on when or how
  // often it is saved.
  EXPECT_TRUE(CFEqual(first.get(), second.get()));
  // Saving announces nothing and changes nothing.
  EXPECT_TRUE(heard.events.empty());
  EXPECT_EQ(unit.presentPreset().presetNumber, 0);
}

// Restore ---------------------------------------------------------------------------------------------

TEST_F(ProductState, RestoreReturnsEveryWritableParameterAndLeavesMeters) {
  setDistinctValues(unit, 0.37f);
  const std::vector<std::uint32_t> saved = snapshot(unit);
  const CFRef<CFMutableDictionaryRef> state = save(unit);

  // Every writable row goes to its maximum, away from the saved 0.37 position, so a row that the
  // restore missed would show.
  setDistinctValues(unit, 1.0f);
  // Rendering after the save gives the meters values that the state could not have held, so a
  // meter overwritten by the restore would show.
  renderBlock(unit);
  const std::vector<std::uint32_t> beforeRestore = snapshot(unit);
  ASSERT_NE(bits(get(unit, P::InL)), bits(-60.0f));
  heard.clear();

  EXPECT_EQ(unit.restoreClassInfo(state.get()), noErr);
  const std::vector<std::uint32_t> restored = snapshot(unit);
  for (unsigned id = 0; id < unit.paramCount(); ++id) {
    // The meters keep what the render thread last wrote.
    EXPECT_EQ(restored[id], isMeter(id) ? beforeRestore[id] : saved[id]) << id;
  }
  EXPECT_EQ(heard.events, kRestoreAnnouncements);
  // The number was 0 when the state was saved. A state carries the preset's name but not its
  // number, so what comes back is a user preset, -1, under the old name.
  EXPECT_EQ(unit.presentPreset().presetNumber, -1);
  EXPECT_EQ(text(unit.presentPreset().presetName), "Default");
}

TEST_F(ProductState, RestoreIntoNewInstance) {
  setDistinctValues(unit, 0.81f);
  // The temporary string is released at the end of this line, so the unit needs a reference of its
  // own for the name to reach the save below.
  ASSERT_EQ(unit.selectPreset(AUPreset{-1, str("Night Bus").get()}), noErr);
  const CFRef<CFMutableDictionaryRef> state = save(unit);

  ComponentInstanceRecord otherRecord{nullptr};
  Sorvanta other(&otherRecord, kProduct);
  Listeners otherHeard(other);
  EXPECT_EQ(other.restoreClassInfo(state.get()), noErr);
  for (unsigned id = 0; id < unit.paramCount(); ++id) {
    // The other unit has rendered nothing, so its meters must still show their defaults and not
    // what the first unit saved.
    const float expected = isMeter(id) ? other.paramDefs()[id].defaultValue : get(unit, id);
    EXPECT_EQ(bits(get(other, id)), bits(expected)) << id;
  }
  EXPECT_EQ(other.presentPreset().presetNumber, -1);
  EXPECT_EQ(text(other.presentPreset().presetName), "Night Bus");
  EXPECT_EQ(otherHeard.events, kRestoreAnnouncements);
}

TEST_F(ProductState, RestoredStateNamedLikeFactoryPresetIsUserPreset) {
  // A factory number needs no name; the unit takes it from its own record.
  ASSERT_EQ(unit.selectPreset(AUPreset{3, nullptr}), noErr);
  const CFRef<CFMutableDictionaryRef> state = save(unit);
  // Moves away to preset 0, so that the values checked below can have come from the restored state
  // alone.
  ASSERT_EQ(unit.selectPreset(AUPreset{0, nullptr}), noErr);
  heard.clear();

  EXPECT_EQ(unit.restoreClassInfo(state.get()), noErr);
  EXPECT_EQ(unit.presentPreset().presetNumber, -1);
  EXPECT_EQ(text(unit.presentPreset().presetName), "Transparent Peak");
  EXPECT_EQ(get(unit, P::Threshold), -10.0f);  // preset 3's values came back with it
  EXPECT_EQ(get(unit, P::Ratio), 4.0f);
  // Listeners of the parameters already see the new present preset.
  EXPECT_EQ(heard.presetWhenAnnounced, std::vector<SInt32>{-1});
}

TEST_F(ProductState, RestoreWithoutANameStringKeepsThePresentPreset) {
  const CFRef<CFMutableDictionaryRef> state = stateWith(blob({{P::Ratio, 4.0f}}));
  const CFRef<CFNumberRef> notAName = number(3);
  // Covers a name that is absent and one that is a number. In both cases the values load and both
  // announcements go out, while the present preset stays at 0, "Default".
  for (CFTypeRef name : {CFTypeRef{nullptr}, CFTypeRef{notAName.get()}}) {
    heard.clear();
    EXPECT_EQ(unit.restoreClassInfo(replaced(state.get(), "name", name).get()), noErr);
    EXPECT_EQ(get(unit, P::Ratio), 4.0f);
    EXPECT_EQ(unit.presentPreset().presetNumber, 0);
    EXPECT_EQ(text(unit.presentPreset().presetName), "Default");
    EXPECT_EQ(heard.events, kRestoreAnnouncements);
  }
}

// A name holding U+0000 is a valid string but no property list can hold it: presented, it would leave the
// unit with a state that no host can save.
TEST_F(ProductState, NameNoPropertyListCanHoldIsNeverPresented) {
  // The length is passed explicitly as 3. The str() helper reads up to the first zero byte and
  // would produce just "A".
  const UInt8 bytes[] = {'A', 0, 'B'};
  const CFRef<CFStringRef> unsavable(
      CFStringCreateWithBytes(kCFAllocatorDefault, bytes, sizeof bytes, kCFStringEncodingUTF8, false));
  ASSERT_TRUE(unsavable);
  ASSERT_FALSE(CFPropertyListIsValid(unsavable.get(), kCFPropertyListXMLFormat_v1_0));

  // The same name is treated in two ways: choosing it as a preset is refused, while a state that
  // carries it is accepted with the name ignored.
  EXPECT_EQ(unit.selectPreset(AUPreset{-1, unsavable.get()}), kInvalid);
  const CFRef<CFMutableDictionaryRef> state = stateWith(blob({{P::Ratio, 4.0f}}));
  EXPECT_EQ(unit.restoreClassInfo(replaced(state.get(), "name", unsavable.get()).get()), noErr);
  EXPECT_EQ(get(unit, P::Ratio), 4.0f);  // the rest of the state still restores
  EXPECT_EQ(unit.presentPreset().presetNumber, 0);
  EXPECT_EQ(text(unit.presentPreset().presetName), "Default");
  const CFRef<CFMutableDictionaryRef> saved = save(unit);
  EXPECT_TRUE(CFPropertyListIsValid(saved.get(), kCFPropertyListXMLFormat_v1_0));
}

TEST_F(ProductState, RefusedStateChangesNothing) {
  ComponentInstanceRecord donorRecord{nullptr};
  Sorvanta donor(&donorRecord, kProduct);
  setDistinctValues(donor, 0.6f);
  ASSERT_EQ(donor.selectPreset(AUPreset{-1, str("Donor").get()}), noErr);
  const CFRef<CFMutableDictionaryRef> good = save(donor);
  // The control case: the donor's state with a different name is accepted, so each refusal below
  // comes from the one key that was changed. It also leaves the unit presenting "Check" while the
  // refused states say "Donor", so a name that slipped through would show.
  ASSERT_EQ(unit.restoreClassInfo(replaced(good.get(), "name", str("Check").get()).get()), noErr);
  ASSERT_EQ(text(unit.presentPreset().presetName), "Check");  // the donor's state is one this unit takes

  // Numbers that convert to the expected code or version only by losing something.
  const SInt64 tooWide = SInt64{1} << 32 | kSubtype;
  // tooWide is 2^32 + 1400010356, whose low 32 bits are exactly the subtype. This one is
  // 1400010356.25, which a double holds exactly. Cutting either down to 32 bits would yield the
  // expected code, so the lossy conversion itself has to be noticed.
  const double subtypeAndAQuarter = kSubtype + 0.25;
  // Truncated to an integer this would be 0, the one version that is accepted.
  const double half = 0.5;
  const CFRef<CFNumberRef> wideNumber(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &tooWide));
  const CFRef<CFNumberRef> fractionalSubtype(
      CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &subtypeAndAQuarter));
  const CFRef<CFNumberRef> halfNumber(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &half));
  const CFRef<CFArrayRef> emptyArray(CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks));

  struct Case {
    const char* label;
    CFRef<CFMutableDictionaryRef> state;
  };
  std::vector<Case> cases;
  cases.push_back({"subtype differs", replaced(good.get(), "subtype", number(kSubtype + 1).get())});
  cases.push_back({"type differs", replaced(good.get(), "type", number(0x61756D66).get())});
  cases.push_back({"manufacturer differs", replaced(good.get(), "manufacturer", number(0x54726C77).get())});
  cases.push_back({"version 1", replaced(good.get(), "version", number(1).get())});
  cases.push_back({"version -1", replaced(good.get(), "version", number(-1).get())});
  // A null value removes the key. Each of the four is required; none is filled in with a default.
  for (const char* key : {"version", "type", "subtype", "manufacturer"}) {
    cases.push_back({key, replaced(good.get(), key, nullptr)});
  }
  cases.push_back({"version as text", replaced(good.get(), "version", str("0").get())});
  // The right four bytes in the wrong CF type: a code has to be a number, not data or text that
  // spells the same.
  cases.push_back({"type as data", replaced(good.get(), "type", data(Bytes{0x61, 0x75, 0x66, 0x78}).get())});
  cases.push_back({"subtype as text", replaced(good.get(), "subtype", str("Srvt").get())});
  cases.push_back({"manufacturer as array", replaced(good.get(), "manufacturer", emptyArray.get())});
  cases.push_back({"subtype wider than 32 bits", replaced(good.get(), "subtype", wideNumber.get())});
  cases.push_back({"subtype with a fraction", replaced(good.get(), "subtype", fractionalSubtype.get())});
  cases.push_back({"version 0.5", replaced(good.get(), "version", halfNumber.get())});
  cases.push_back({"empty dictionary", newDictionary()});

  const std::vector<std::uint32_t> before = snapshot(unit);
  heard.clear();
  // The unit is not reset between cases. The checks after both loops therefore cover all the
  // refusals together, and a change caused by one of them would still be visible there.
  for (const Case& c : cases) {
    ASSERT_TRUE(c.state) << c.label;
    EXPECT_EQ(unit.restoreClassInfo(c.state.get()), kInvalid) << c.label;
  }
  const CFRef<CFStringRef> someText = str("version");
  const CFRef<CFNumberRef> zero = number(0);
  // Null and one object each of string, array, number and data: the type is checked before
  // anything is looked up.
  for (CFTypeRef notDictionary : {CFTypeRef{nullptr}, CFTypeRef{someText.get()}, CFTypeRef{emptyArray.get()},
                                  CFTypeRef{zero.get()}, lookup(good.get(), "data")}) {
    EXPECT_EQ(unit.restoreClassInfo(notDictionary), kInvalid);
  }
  EXPECT_EQ(snapshot(unit), before);
  EXPECT_EQ(unit.presentPreset().presetNumber, -1);
  EXPECT_EQ(text(unit.presentPreset().presetName), "Check");
  EXPECT_TRUE(heard.events.empty());
}

// A fault in the blob costs the entry it sits in, or the whole blob if the magic is wrong, but not
// the restore: every case expects noErr, the new name and both announcements.
TEST(StateBlob, EntriesAreReadOneByOne) {
  // Blob hands over the case's bytes. The other two ignore them and put a string under "data", or
  // leave the key out.
  enum class Data { Blob, Missing, Text };
  struct Case {
    const char* label;
    Bytes bytes;
    std::map<AudioUnitParameterID, float> changed;  // every other parameter keeps its value
    Data kind = Data::Blob;
  };
  // Seven of these eight bytes after the magic make 11, one short of the smallest blob with an
  // entry, 4 + 8 = 12.
  const Bytes ratioEntry = {0x00, 0x00, 0x00, 0x01, 0x40, 0x80, 0x00, 0x00};  // (1, 4.0)
  // An entry counts when its eight bytes are complete, its ID names a writable row and its value
  // is finite. Unusable entries are passed over and the walk goes on, which is why a valid Ratio
  // follows most of them. Finite values outside the range are clamped, not dropped: Threshold -100
  // becomes -48 and Ratio 25 becomes 20. In "trailing bytes", 4 + 16 + 5 bytes yield two entries
  // and the last five are ignored.
  const std::vector<Case> cases = {
      {"magic only", blob({}), {}},
      {"one whole entry", blob({{P::Ratio, 4.0f}}), {{P::Ratio, 4.0f}}},
      {"8 bytes", blob({}) + Bytes{0x00, 0x00, 0x00, 0x01}, {}},
      {"11 bytes", blob({}) + Bytes(ratioEntry.begin(), ratioEntry.begin() + 7), {}},
      {"foreign magic", blob({{P::Ratio, 4.0f}}, "ORUq"), {}},
      {"lower-case magic", blob({{P::Ratio, 4.0f}}, "orup"), {}},
      {"trailing bytes", blob({{P::Ratio, 4.0f}, {P::Attack, 50.0f}}) + Bytes{0x00, 0x00, 0x00, 0x02, 0x41},
       {{P::Ratio, 4.0f}, {P::Attack, 50.0f}}},
      {"seven trailing bytes", blob({{P::Ratio, 4.0f}}) + Bytes(ratioEntry.begin(), ratioEntry.begin() + 7),
       {{P::Ratio, 4.0f}}},
      {"unknown IDs", blob({{99, 1.0f}, {P::Count, 1.0f}, {0xFFFFFFFF, 1.0f}, {P::Ratio, 4.0f}}), {{P::Ratio, 4.0f}}},
      {"NaN", blob({{P::Threshold, kNaN}, {P::Ratio, 4.0f}}), {{P::Ratio, 4.0f}}},
      {"infinities", blob({{P::Threshold, kInf}, {P::Attack, -kInf}, {P::Ratio, 4.0f}}), {{P::Ratio, 4.0f}}},
      {"out of range", blob({{P::Threshold, -100.0f}, {P::Ratio, 25.0f}, {P::LearnHit, 1e9f}, {P::Color, -1.0f}}),
       {{P::Threshold, -48.0f}, {P::Ratio, 20.0f}, {P::LearnHit, 100000.0f}, {P::Color, 0.0f}}},
      {"meters", blob({{P::InL, 0.0f}, {P::GainReduction, -10.0f}, {P::MatchGain, 3.0f}, {P::Ratio, 4.0f}}),
       {{P::Ratio, 4.0f}}},
      {"the last of a repeated ID", blob({{P::Ratio, 4.0f}, {P::Ratio, 6.0f}}), {{P::Ratio, 6.0f}}},
      {"data is text", {}, {}, Data::Text},
      {"no data", {}, {}, Data::Missing},
  };

  // A new unit for each case keeps values and preset names from leaking into the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComponentInstanceRecord record{nullptr};
    Sorvanta unit(&record, kProduct);
    set(unit, P::Threshold, -30.0f);  // not the default: a skipped entry must not reset it
    set(unit, P::Attack, 20.0f);
    std::vector<std::uint32_t> expected = snapshot(unit);
    // The expectation starts from the unit's own values and changes the listed IDs, so a parameter
    // altered by accident fails the comparison as well.
    for (const auto& [id, value] : c.changed) expected[id] = bits(value);

    CFRef<CFMutableDictionaryRef> state = stateWith(c.bytes);
    if (c.kind == Data::Text) state = replaced(state.get(), "data", str("ORUp").get());
    if (c.kind == Data::Missing) state = replaced(state.get(), "data", nullptr);
    Listeners heard(unit);
    EXPECT_EQ(unit.restoreClassInfo(state.get()), noErr);
    EXPECT_EQ(snapshot(unit), expected);
    // A state without usable values still names the present preset and announces.
    EXPECT_EQ(unit.presentPreset().presetNumber, -1);
    EXPECT_EQ(text(unit.presentPreset().presetName), "Restored");
    EXPECT_EQ(heard.events, kRestoreAnnouncements);
  }
}

// AUTO GAIN is the switch and OUTPUT the value it locks: with the switch at 0.5 or more, OUTPUT
// must end at zero. The lock works on the result of the whole blob, so the order of the entries
// makes no difference.
TEST(StateBlob, LockHoldsOutputAtZeroAfterRestore) {
  struct Case {
    const char* label;
    float switchBefore;  // AUTO GAIN in the unit before the restore
    Bytes bytes;
    float autoGain, output;
  };
  // The limit is inclusive: 0.5 locks, 0.4 does not. An OUTPUT of -0 already equals zero and keeps
  // its sign bit, which the bitwise comparison below would otherwise report. With the switch
  // already on, the lock applies even though the blob has no entry for it.
  const Case cases[] = {
      {"switch then output", 0.0f, blob({{P::AutoGain, 1.0f}, {P::Output, 3.0f}}), 1.0f, 0.0f},
      {"output then switch", 0.0f, blob({{P::Output, 3.0f}, {P::AutoGain, 1.0f}}), 1.0f, 0.0f},
      {"switch at exactly 0.5", 0.0f, blob({{P::AutoGain, 0.5f}, {P::Output, -3.0f}}), 0.5f, 0.0f},
      {"negative zero counts as zero", 0.0f, blob({{P::AutoGain, 1.0f}, {P::Output, -0.0f}}), 1.0f, -0.0f},
      {"switch already on", 1.0f, blob({{P::Output, 3.0f}}), 1.0f, 0.0f},
      {"switch off", 0.0f, blob({{P::AutoGain, 0.0f}, {P::Output, 3.0f}}), 0.0f, 3.0f},
      {"switch turned off", 1.0f, blob({{P::AutoGain, 0.4f}, {P::Output, 3.0f}}), 0.4f, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComponentInstanceRecord record{nullptr};
    Sorvanta unit(&record, kProduct);
    set(unit, P::AutoGain, c.switchBefore);
    Listeners heard(unit);
    // Delivers what setting the switch may have queued, so that the list below holds the restore's
    // announcements alone.
    heard.clear();
    EXPECT_EQ(unit.restoreClassInfo(stateWith(c.bytes).get()), noErr);
    EXPECT_EQ(bits(get(unit, P::AutoGain)), bits(c.autoGain));
    EXPECT_EQ(bits(get(unit, P::Output)), bits(c.output));
    // The lock is applied before anyone hears of the restore, and quietly: no separate announcement.
    oru_dispatch_drain_main_queue();
    // Compared after the queue is drained, so a separate announcement for OUTPUT that was merely
    // deferred would be caught too.
    EXPECT_EQ(heard.events, kRestoreAnnouncements);
    ASSERT_EQ(heard.valuesWhenAnnounced.size(), 1u);
    // Taken inside the callback: OUTPUT 3 must already read 0 when listeners are told, or a host
    // would briefly show a value the lock forbids.
    EXPECT_EQ(heard.valuesWhenAnnounced[0][P::Output], bits(c.output));
  }
}

// Present preset -----------------------------------------------------------------------------------------

TEST_F(ProductState, ConstructionPresentsTheFirstFactoryPreset) {
  const AUPreset present = unit.presentPreset();
  EXPECT_EQ(present.presetNumber, 0);
  // Compares pointers, not text: the present preset shares the string object of the unit's own
  // record.
  EXPECT_EQ(present.presetName, unit.factoryPresetRecords()[0].presetName);
  EXPECT_EQ(text(present.presetName), "Default");
  // The values are the rows' defaults, not the first preset's (they agree for this product's first preset).
  for (unsigned id = 0; id < unit.paramCount(); ++id) {
    EXPECT_EQ(bits(get(unit, id)), bits(unit.paramDefs()[id].defaultValue)) << id;
  }
}

TEST_F(ProductState, ChoosingAFactoryPresetLoadsAndNamesIt) {
  const std::vector<PresetDef> table = sorvantaPresetDefs();
  ASSERT_EQ(table.size(), 7u);
  // Counting down makes the first choice, 6, differ from the preset presented at construction and
  // ends on 0, which the check after the loop expects. The index is signed because an unsigned one
  // would always be >= 0.
  for (SInt32 k = static_cast<SInt32>(table.size()) - 1; k >= 0; --k) {
    SCOPED_TRACE(k);
    // Moves the values away from the previous preset, so that a row which failed to load cannot
    // pass by holding the right value already.
    setDistinctValues(unit, 0.3f);
    heard.clear();
    // The name given with a factory number does not matter: the instance's own record is presented.
    EXPECT_EQ(unit.selectPreset(AUPreset{k, str("ignored").get()}), noErr);
    const AUPreset present = unit.presentPreset();
    EXPECT_EQ(present.presetNumber, k);
    EXPECT_EQ(present.presetName, unit.factoryPresetRecords()[k].presetName);
    EXPECT_EQ(text(present.presetName), table[k].name);
    // Goes as far as the preset's own list; rows beyond it are not part of the preset.
    for (unsigned id = 0; id < table[k].values.size(); ++id) {
      EXPECT_EQ(get(unit, id), table[k].values[id]) << id;
    }
    EXPECT_EQ(heard.events, kRestoreAnnouncements);
  }
  EXPECT_EQ(text(unit.presentPreset().presetName), "Default");
}

TEST_F(ProductState, ChoosingAUserPresetKeepsValues) {
  setDistinctValues(unit, 0.7f);
  const std::vector<std::uint32_t> before = snapshot(unit);
  heard.clear();

  CFRef<CFStringRef> name = str("My Take");
  EXPECT_EQ(CFGetRetainCount(name.get()), 1);
  EXPECT_EQ(unit.selectPreset(AUPreset{-1, name.get()}), noErr);
  EXPECT_EQ(snapshot(unit), before);
  EXPECT_EQ(unit.presentPreset().presetNumber, -1);
  // The very object that was passed in is presented, not a copy. That is what makes the retain
  // counts around it meaningful: 1 before the choice, 2 while presented, 1 again once another name
  // replaces it.
  EXPECT_EQ(unit.presentPreset().presetName, name.get());
  EXPECT_EQ(CFGetRetainCount(name.get()), 2);  // the instance holds its own reference
  EXPECT_EQ(heard.events, std::vector<std::string>{"property 36"});

  // Any negative number is a user preset; the old name's reference is dropped.
  EXPECT_EQ(unit.selectPreset(AUPreset{-7, str("Other").get()}), noErr);
  // The negative number is kept as given and not turned into -1.
  EXPECT_EQ(unit.presentPreset().presetNumber, -7);
  EXPECT_EQ(text(unit.presentPreset().presetName), "Other");
  EXPECT_EQ(CFGetRetainCount(name.get()), 1);

  // Presenting the name that is already presented keeps it alive.
  const AUPreset same = unit.presentPreset();
  // The struct holds a borrowed pointer to a string whose one remaining reference is the unit's.
  // Releasing the old name before retaining the new one would destroy it here.
  EXPECT_EQ(unit.selectPreset(same), noErr);
  EXPECT_EQ(text(unit.presentPreset().presetName), "Other");
}

TEST_F(ProductState, InvalidPresetChoiceChangesNothing) {
  setDistinctValues(unit, 0.2f);
  ASSERT_EQ(unit.selectPreset(AUPreset{-1, str("Mine").get()}), noErr);
  const std::vector<std::uint32_t> before = snapshot(unit);
  heard.clear();

  const CFRef<CFStringRef> name = str("Transparent Peak");
  // The seven presets are numbered 0 to 6, so 7 is the first number past the end, and a name does
  // not rescue it. A negative number needs a name, so null is refused there.
  for (const AUPreset choice : {AUPreset{7, name.get()}, AUPreset{7, nullptr}, AUPreset{INT32_MAX, name.get()},
                                AUPreset{-1, nullptr}, AUPreset{INT32_MIN, nullptr}}) {
    EXPECT_EQ(unit.selectPreset(choice), kInvalid) << choice.presetNumber;
  }
  EXPECT_EQ(snapshot(unit), before);
  EXPECT_EQ(unit.presentPreset().presetNumber, -1);
  EXPECT_EQ(text(unit.presentPreset().presetName), "Mine");
  EXPECT_TRUE(heard.events.empty());
}

TEST_F(ProductState, FactoryPresetLeavesNotInPresetRowsAndMetersAlone) {
  set(unit, P::Color, 3.0f);
  set(unit, P::Learn, 1.0f);
  set(unit, P::LearnHit, 42.0f);
  set(unit, P::PeakCrest, 6.0f);   // past the end of every preset's values
  set(unit, P::ReleasePeak, 300.0f);
  set(unit, P::Delta, 1.0f);
  renderBlock(unit);
  const std::vector<std::uint32_t> before = snapshot(unit);
  heard.clear();

  // Called directly, without going through selectPreset, to separate loading a preset's values
  // from presenting it.
  unit.applyPreset(5);
  const PresetDef preset = sorvantaPresetDefs()[5];
  ASSERT_EQ(preset.values.size(), unsigned{kSorvantaPresetValues});
  const std::vector<std::uint32_t> after = snapshot(unit);
  for (unsigned id = 0; id < unit.paramCount(); ++id) {
    // Rows below kSorvantaPresetValues take the preset's value; the rest must keep their exact
    // bits, including the meters that the rendered block has just moved.
    EXPECT_EQ(after[id], id < kSorvantaPresetValues ? bits(preset.values[id]) : before[id]) << id;
  }
  // Loading values does not choose the preset: only the PresentPreset write does.
  EXPECT_EQ(unit.presentPreset().presetNumber, 0);
  EXPECT_EQ(heard.events, std::vector<std::string>{"all parameters"});
  ASSERT_EQ(heard.valuesWhenAnnounced.size(), 1u);
  // The values were complete when listeners were told, not still being written.
  EXPECT_EQ(heard.valuesWhenAnnounced[0], after);
}

TEST_F(ProductState, FactoryPresetsAreTheInstancesOwnRecords) {
  const CFRef<CFArrayRef> list(unit.copyFactoryPresets());
  ASSERT_TRUE(list);
  ASSERT_EQ(CFGetTypeID(list.get()), CFArrayGetTypeID());
  const std::vector<PresetDef> table = sorvantaPresetDefs();
  ASSERT_EQ(CFArrayGetCount(list.get()), static_cast<CFIndex>(table.size()));
  for (CFIndex k = 0; k < CFArrayGetCount(list.get()); ++k) {
    const auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(list.get(), k));
    // The elements are the addresses of the unit's own records and not copies, so they must not be
    // used after the unit is gone, even if the array itself is still held.
    EXPECT_EQ(preset, &unit.factoryPresetRecords()[static_cast<std::size_t>(k)]);
    EXPECT_EQ(preset->presetNumber, k);
    EXPECT_EQ(text(preset->presetName), table[static_cast<std::size_t>(k)].name);
    // The array neither retains nor releases: the instance and the first presentation hold the names.
    EXPECT_EQ(CFGetRetainCount(preset->presetName), k == 0 ? 2 : 1) << k;
  }
}

// .aupreset files -----------------------------------------------------------------------------------------

TEST_F(ProductState, ClassInfoSurvivesAnXmlPropertyList) {
  setDistinctValues(unit, 0.43f);
  // The three escaped bytes are one dash in UTF-8, so the name also checks that text beyond ASCII
  // survives the file.
  ASSERT_EQ(unit.selectPreset(AUPreset{-1, str("Mastered \xE2\x80\x94 final").get()}), noErr);
  const CFRef<CFMutableDictionaryRef> state = save(unit);

  const CFRef<CFDataRef> file(
      CFPropertyListCreateData(kCFAllocatorDefault, state.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
  ASSERT_TRUE(file);
  const Bytes xmlBytes = bytesOf(file.get());
  const std::string xml(xmlBytes.begin(), xmlBytes.end());
  // rfind with position 0 can match at the very start and nowhere else, so this reads "begins
  // with".
  EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
  EXPECT_NE(xml.find("<key>data</key>"), std::string::npos);
  // The subtype 0x53727674 in decimal, the form in which the codes appear in the file.
  EXPECT_NE(xml.find("<integer>1400010356</integer>"), std::string::npos);

  CFPropertyListFormat format{};
  const CFRef<CFPropertyListRef> read(
      CFPropertyListCreateWithData(kCFAllocatorDefault, file.get(), kCFPropertyListImmutable, &format, nullptr));
  ASSERT_TRUE(read);
  EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);

  ComponentInstanceRecord otherRecord{nullptr};
  Sorvanta other(&otherRecord, kProduct);
  ASSERT_EQ(other.restoreClassInfo(read.get()), noErr);
  for (unsigned id = 0; id < unit.paramCount(); ++id) {
    if (!isMeter(id)) {
      // Equality down to the bit is possible because the values travel as base64 bytes of the blob
      // and are not written out as decimal text.
      EXPECT_EQ(bits(get(other, id)), bits(get(unit, id))) << id;
    }
  }
  EXPECT_EQ(text(other.presentPreset().presetName), "Mastered \xE2\x80\x94 final");
}

// As a macOS host writes it: keys in order, codes as decimal integers, the blob in wrapped base64. The blob
// holds THRESHOLD -18.5, RATIO 3, ATTACK 4.5, RELEASE 250, OUTPUT 1.5, MIX 80, STEREO LINK 0, a meter
// entry (IN L -3), an unknown ID (99) and COLOR 3.
constexpr char kHostPreset[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>data</key>
	<data>
	T1JVcAAAAADBlAAAAAAAAUBAAAAAAAACQJAAAAAAAANDegAAAAAABj/AAAAAAAAHQqAA
	AAAAAAoAAAAAAAAADcBAAAAAAABjP4AAAAAAABtAQAAA
	</data>
	<key>manufacturer</key>
	<integer>1416785014</integer>
	<key>name</key>
	<string>Late Night Bus</string>
	<key>subtype</key>
	<integer>1400010356</integer>
	<key>type</key>
	<integer>1635083896</integer>
	<key>version</key>
	<integer>0</integer>
</dict>
</plist>
)";

TEST_F(ProductState, RestoresAHandWrittenAupreset) {
  // The array includes the terminating zero, which is not part of the document, hence the length
  // of one less.
  const CFRef<CFDataRef> file(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(kHostPreset),
                                           static_cast<CFIndex>(sizeof kHostPreset - 1)));
  const CFRef<CFPropertyListRef> state(
      CFPropertyListCreateWithData(kCFAllocatorDefault, file.get(), kCFPropertyListImmutable, nullptr, nullptr));
  ASSERT_TRUE(state);
  // A fresh unit holds its defaults, so rows that the blob does not mention are expected to keep
  // them.
  std::vector<std::uint32_t> expected = snapshot(unit);
  // Eight of the blob's ten entries. The entries for the meter and for ID 99 are missing here
  // because the restore has to skip them.
  const std::pair<AudioUnitParameterID, float> changed[] = {
      {P::Threshold, -18.5f}, {P::Ratio, 3.0f}, {P::Attack, 4.5f}, {P::Release, 250.0f},
      {P::Output, 1.5f},      {P::Mix, 80.0f},  {P::StereoLink, 0.0f}, {P::Color, 3.0f}};
  for (const auto& [id, value] : changed) expected[id] = bits(value);
  heard.clear();

  EXPECT_EQ(unit.restoreClassInfo(state.get()), noErr);
  EXPECT_EQ(snapshot(unit), expected);
  EXPECT_EQ(unit.presentPreset().presetNumber, -1);
  EXPECT_EQ(text(unit.presentPreset().presetName), "Late Night Bus");
  EXPECT_EQ(heard.events, kRestoreAnnouncements);
}

// A small product of its own: hidden, notInPresets and meter rows, a lock pair, and the state hooks ----------

enum : AudioUnitParameterID { kLevel, kHold, kMeter, kMode, kSecret, kDrive, kRowCount };

// The position of a row is its ID, so the order must match the enum above. METER is the read-only
// row; in the last two columns MODE is marked as not in presets and SECRET as hidden.
std::vector<ParamDef> hookTable() {
  return {
      {"LEVEL", -12.0f, 12.0f, 0.0f, kAudioUnitParameterUnit_Decibels, {}, false, nullptr, false, false},
      {"HOLD", 0.0f, 1.0f, 0.0f, kAudioUnitParameterUnit_Indexed, {"Off", "On"}, false, nullptr, false, false},
      {"METER", -60.0f, 0.0f, -60.0f, kAudioUnitParameterUnit_Decibels, {}, true, nullptr, false, false},
      {"MODE", 0.0f, 3.0f, 1.0f, kAudioUnitParameterUnit_Indexed, {}, false, nullptr, true, false},
      {"SECRET", 0.0f, 10.0f, 2.0f, kAudioUnitParameterUnit_Generic, {}, false, nullptr, false, true},
      {"DRIVE", 0.0f, 10.0f, 5.0f, kAudioUnitParameterUnit_Generic, {}, false, nullptr, false, false},
  };
}

// Values are assigned by position, so the rows that a preset cannot change still take up a place:
// in "Hot", -3 stands at METER and 2 at MODE. DRIVE 25 there and LEVEL -50 in "Cold" lie outside
// their ranges and have to be clamped.
std::vector<PresetDef> hookPresets() {
  return {
      {"Hot", {5.0f, 1.0f, -3.0f, 2.0f, 7.0f, 25.0f, 99.0f, 99.0f}},  // longer than the table
      {"Short", {4.0f}},
      {"Cold", {-50.0f, 0.0f, 0.0f, 0.0f, 1.0f, 3.0f}},
  };
}

// The manufacturer has its top bit set, so this unit shows what happens to a code that is negative
// when read as a signed number.
constexpr AudioComponentDescription kHookCodes{kType, 0x486F6F6B /* 'Hook' */, 0xC0DE0001, 0, 0};

// Records what the base class passes to its three state hooks and when, by noting what the unit or
// the dictionary held at the moment of the call. It does no audio work.
class HookUnit final : public oru::AudioUnitBase {
 public:
  HookUnit(AudioComponentInstance handle, std::vector<ParamDef> table = hookTable(),
           std::vector<PresetDef> presetTable = hookPresets())
      : AudioUnitBase(handle, kHookCodes, std::move(table), std::move(presetTable), {{2, 2}}) {
    // The lock names two rows of the six-row table, so it is set up for that table alone and left
    // out for the unit built without parameters.
    if (paramCount() == kRowCount) {
      lockedParam = kLevel;
      lockSwitchParam = kHold;
    }
  }
  void prepare(double, unsigned, unsigned) override {}
  void reset() override {}
  void process(const float* const*, float* const*, unsigned, unsigned) ORU_RTSAFE override {}

  void saveExtraState(CFMutableDictionaryRef state) override {
    // Called last: the standard keys are all there.
    savedKeysWhenCalled = CFDictionaryGetCount(state);
    // Stands for a product's own data in the state. restoreExtraState reads it back, so a round
    // trip passes through both hooks.
    CFDictionarySetValue(state, CFSTR("hook"), number(7).get());
  }
  void restoreExtraState(CFDictionaryRef state) override {
    // A state without the key yields numberAt's marker, 2147483648. The initial -1 therefore means
    // that the hook was not called at all.
    restoredHook = numberAt(state, "hook");
    if (paramCount() != kRowCount) return;
    // Reads DRIVE back from the unit, which shows that the blob's values were stored before this
    // hook ran.
    driveWhenRestored = paramValue(kDrive);
    storeParamValue(kLevel, 6.0f);  // the lock must still apply after this hook
  }
  // Collecting the indexes in a list shows how often the hook ran as well as for which preset.
  void factoryPresetApplied(unsigned long index) override { appliedPresets.push_back(index); }

  using AudioUnitBase::storeParamValue;

  CFIndex savedKeysWhenCalled = -1;
  SInt64 restoredHook = -1;
  // NaN equals nothing, so the check on this field fails if the hook did not run.
  float driveWhenRestored = kNaN;
  std::vector<unsigned long> appliedPresets;
};

TEST(StateHooks, BlobSavesHiddenAndNotInPresetRowsAndSignedCodes) {
  ComponentInstanceRecord record{nullptr};
  HookUnit unit(&record);
  // The meter is read-only, so the test writes it through the base's own store function, which the
  // class makes public for this purpose.
  unit.storeParamValue(kMeter, -6.0f);
  set(unit, kSecret, 9.0f);
  const CFRef<CFMutableDictionaryRef> state = save(unit);
  ASSERT_TRUE(state);
  // METER holds -6 but has no entry, so the IDs jump from 1 to 3. Being hidden or left out of
  // presets does not keep SECRET and MODE from being saved.
  EXPECT_EQ(bytesOf(lookup(state.get(), "data")),
            blob({{kLevel, 0.0f}, {kHold, 0.0f}, {kMode, 1.0f}, {kSecret, 9.0f}, {kDrive, 5.0f}}));
  // Codes are numbers of the signed 32-bit reading of the four bytes.
  EXPECT_EQ(numberAt(state.get(), "manufacturer"), -1059192831);
  EXPECT_EQ(numberAt(state.get(), "subtype"), 0x486F6F6B);
  // The first preset is presented although its values were not loaded: LEVEL was saved above as
  // its default 0, not as the 5 in "Hot".
  EXPECT_EQ(text(lookup(state.get(), "name")), "Hot");
  EXPECT_EQ(unit.savedKeysWhenCalled, 6);
  EXPECT_EQ(numberAt(state.get(), "hook"), 7);

  ComponentInstanceRecord otherRecord{nullptr};
  HookUnit other(&otherRecord);
  EXPECT_EQ(other.restoreClassInfo(state.get()), noErr);
  EXPECT_EQ(get(other, kSecret), 9.0f);
  EXPECT_EQ(get(other, kMeter), -60.0f);
}

TEST(StateHooks, RestoreCallsExtraStateAfterValuesAndBeforeLock) {
  ComponentInstanceRecord record{nullptr};
  HookUnit unit(&record);
  const CFRef<CFMutableDictionaryRef> state = stateWith(blob({{kHold, 1.0f}, {kDrive, 8.0f}}), "Hooked", kHookCodes);
  CFDictionarySetValue(state.get(), CFSTR("hook"), number(11).get());

  const CFRef<CFMutableDictionaryRef> foreign = replaced(state.get(), "version", number(2).get());
  EXPECT_EQ(unit.restoreClassInfo(foreign.get()), kInvalid);
  // The refused copy has lost its "hook" key, but a call would still show, since the field would
  // then hold the marker and not -1.
  EXPECT_EQ(unit.restoredHook, -1);  // a refused state reaches no hook

  EXPECT_EQ(unit.restoreClassInfo(state.get()), noErr);
  EXPECT_EQ(unit.restoredHook, 11);
  EXPECT_EQ(unit.driveWhenRestored, 8.0f);
  // LEVEL goes from its default 0 to 6 in the hook and back to 0 because HOLD came in as 1. A lock
  // applied before the hook would have left it at 6.
  EXPECT_EQ(get(unit, kLevel), 0.0f);  // stored as 6 by the hook, then held by the lock
}

TEST(StateHooks, FactoryPresetClampsSkipsAndLocks) {
  struct Case {
    unsigned preset;
    std::vector<float> expected;  // LEVEL, HOLD, METER, MODE, SECRET, DRIVE
  };
  // Each unit starts with METER -6, MODE 3, SECRET 4 and DRIVE 4. "Short" has one value, so the
  // other five rows stay as they were. In "Cold", HOLD is 0, so LEVEL keeps the -12 to which -50
  // was clamped.
  const Case cases[] = {
      // HOLD on pulls LEVEL's 5 to 0; the meter and MODE keep their values; hidden SECRET loads; DRIVE clamps.
      {0, {0.0f, 1.0f, -6.0f, 3.0f, 7.0f, 10.0f}},
      {1, {4.0f, 0.0f, -6.0f, 3.0f, 4.0f, 4.0f}},  // only LEVEL is in the preset
      {2, {-12.0f, 0.0f, -6.0f, 3.0f, 1.0f, 3.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    ComponentInstanceRecord record{nullptr};
    HookUnit unit(&record);
    unit.storeParamValue(kMeter, -6.0f);
    set(unit, kMode, 3.0f);
    set(unit, kSecret, 4.0f);
    set(unit, kDrive, 4.0f);
    Listeners heard(unit);
    EXPECT_EQ(unit.selectPreset(AUPreset{static_cast<SInt32>(c.preset), nullptr}), noErr);
    for (unsigned id = 0; id < kRowCount; ++id) EXPECT_EQ(get(unit, id), c.expected[id]) << id;
    // One element means that the hook ran exactly once for the choice, with the preset's index.
    EXPECT_EQ(unit.appliedPresets, std::vector<unsigned long>{c.preset});
    EXPECT_EQ(heard.events, kRestoreAnnouncements);
  }
}

TEST(StateHooks, UserPresetAndRefusalsReachNoPresetHook) {
  ComponentInstanceRecord record{nullptr};
  HookUnit unit(&record);
  EXPECT_EQ(unit.selectPreset(AUPreset{-1, CFSTR("Mine")}), noErr);
  // Three presets are numbered 0 to 2, so 3 is the first number out of range.
  EXPECT_EQ(unit.selectPreset(AUPreset{3, nullptr}), kInvalid);
  EXPECT_TRUE(unit.appliedPresets.empty());
}

TEST(StateHooks, UnitWithoutParametersOrPresets) {
  ComponentInstanceRecord record{nullptr};
  HookUnit unit(&record, {}, {});
  // With no factory preset to present, the unit starts with a user preset called "Untitled", so a
  // save still has a name to store.
  EXPECT_EQ(unit.presentPreset().presetNumber, -1);
  EXPECT_EQ(text(unit.presentPreset().presetName), "Untitled");
  // An empty table gives null and not an empty array, so callers have to check before they count.
  EXPECT_EQ(unit.copyFactoryPresets(), nullptr);

  const CFRef<CFMutableDictionaryRef> state = save(unit);
  ASSERT_TRUE(state);
  // The data key is present even without parameters, and the blob is just its four bytes of magic.
  EXPECT_EQ(bytesOf(lookup(state.get(), "data")), blob({}));
  EXPECT_EQ(text(lookup(state.get(), "name")), "Untitled");
  EXPECT_EQ(unit.restoreClassInfo(state.get()), noErr);
  // Without presets, 0 is already past the end. A bound computed as size minus one in unsigned
  // arithmetic would wrap round and let it through.
  EXPECT_EQ(unit.selectPreset(AUPreset{0, nullptr}), kInvalid);
}

}  // namespace
