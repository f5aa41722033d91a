// Host-call fuzzing: a decoded sequence of calls against one instance, as a host (or a broken one) might
// make them: property info, reads and writes with any ID, scope, element and size; parameter reads,
// writes and scheduled events; Initialize, Uninitialize and Reset; listeners, render notifications and
// MIDI; render calls in between with any block size, bus, buffer count and input route.
//
// The host's side of the contract holds throughout: every buffer has the size the call claims, and
// properties that carry pointers or Core Foundation objects (ClassInfo, MakeConnection, SetRenderCallback,
// HostCallbacks, PresentPreset and the read-only ones that hand objects out) get valid pointers or null,
// never random bytes. Objects a read returns are released as a host releases them. Beyond the
// sanitizers, a successful read must report the size propertyInfo gave, a successful render must leave
// every output buffer pointing at readable samples, and at the end the unit's state must still be a
// property list a host can save.
#include "FuzzHost.h"
#include "FuzzInput.h"

#include <CoreFoundation/CoreFoundation.h>
#include <oru/CFRef.h>

#include <LearnBlock.h>
#include <RenderStatus.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

using fuzz::finding;
using fuzz::FuzzInput;
using oru::CFRef;

constexpr unsigned kMaxCalls = 256;
constexpr UInt32 kLearnProperty = contract::kLearnPropertyId;
constexpr UInt32 kRenderStatus = contract::kRenderStatusPropertyId;
constexpr AudioUnitPropertyID kKnownProperties[] = {
    0, 1, 2, 3, 4, 8, 11, 12, 13, 14, 16, 20, 21, 22, 23, 24, 25, 27, 29, 30, 31, 36, 37, 40, 51, 52,
    kRenderStatus - 1, kRenderStatus, kRenderStatus + 1, kLearnProperty, kLearnProperty + 1, 0xFFFFFFFFu};

AudioUnitPropertyID pickProperty(FuzzInput& in) {
  if (in.below(8) == 0) return in.u32();
  return kKnownProperties[in.below(std::size(kKnownProperties))];
}
AudioUnitScope pickScope(FuzzInput& in) {
  return in.below(8) == 0 ? in.oneOf<AudioUnitScope>({3, 4, 0xFFFFFFFFu, in.u32()}) : in.below(3);
}
AudioUnitElement pickElement(FuzzInput& in) {
  switch (in.below(8)) {
    case 0: return in.u32();
    case 1: case 2: return in.below(SorvantaParam::Count + 3);  // parameter IDs for the per-parameter properties
    case 3: return 1;
    default: return 0;
  }
}
// Sizes near the ones the properties have, and a few far from them.
UInt32 pickSize(FuzzInput& in) {
  switch (in.below(6)) {
    case 0: return in.below(64);
    case 1: return in.oneOf<UInt32>({0, 1, 3, 4, 7, 8, 15, 16, 39, 40, 41, 103, 104, 120});
    case 2: return in.oneOf<UInt32>({contract::kLearnBlockSize, contract::kLearnBlockSize - 1, 256, 1024});
    default: return in.oneOf<UInt32>({4, 8, 16, 40, 104});
  }
}

void noteListener(void* userData, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                  AudioUnitElement element);

// What the host has handed the unit and must keep alive while the unit may use it.
struct Host {
  explicit Host(fuzz::Unit& opened) : instance(opened) {}
  fuzz::Unit& instance;
  fuzz::InputFeed feed;
  fuzz::InputFeed sourceFeed;
  fuzz::RenderOnlyRecord source{sourceFeed.callback()};
  unsigned listenerCalls = 0;
  unsigned notifyCalls = 0;
  bool inListener = false;
  std::vector<CFRef<CFTypeRef>> keep;  // objects a write handed over (the unit retains what it keeps)
};

// Releases what a successful read handed out, as hosts do; checks object-carrying reads return objects of
// the right kind.
void releaseRead(AudioUnitPropertyID id, const std::vector<std::uint8_t>& bytes, UInt32 size) {
  auto pointerAt = [&](std::size_t offset) {
    const void* p = nullptr;
    if (offset + sizeof p <= size) std::memcpy(&p, bytes.data() + offset, sizeof p);
    return p;
  };
  switch (id) {
    case kAudioUnitProperty_ClassInfo: {
      const CFRef<CFTypeRef> state(pointerAt(0));
      if (!state || CFGetTypeID(state.get()) != CFDictionaryGetTypeID()) finding("ClassInfo read gave no dictionary");
      break;
    }
    case kAudioUnitProperty_ParameterValueStrings:
    case kAudioUnitProperty_FactoryPresets: {
      const CFRef<CFTypeRef> array(pointerAt(0));
      if (!array || CFGetTypeID(array.get()) != CFArrayGetTypeID()) finding("property %u read gave no array", static_cast<unsigned>(id));
      if (id == kAudioUnitProperty_FactoryPresets) {
        const auto a = static_cast<CFArrayRef>(array.get());
        for (CFIndex i = 0; i < CFArrayGetCount(a); ++i) {
          const auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(a, i));
          if (preset == nullptr || preset->presetNumber != i || preset->presetName == nullptr ||
              CFGetTypeID(preset->presetName) != CFStringGetTypeID())
            finding("factory preset %ld is malformed", static_cast<long>(i));
        }
      }
      break;
    }
    case kAudioUnitProperty_CocoaUI: {
      const CFRef<CFTypeRef> url(pointerAt(0));
      const CFRef<CFTypeRef> name(pointerAt(8));
      if (!url || !name) finding("view information without a bundle or a class");
      break;
    }
    case kAudioUnitProperty_PresentPreset: {
      const CFRef<CFTypeRef> name(pointerAt(8));
      if (name && CFGetTypeID(name.get()) != CFStringGetTypeID()) finding("the present preset's name is not a string");
      break;
    }
    case kAudioUnitProperty_ParameterInfo: {
      AudioUnitParameterInfo info{};
      std::memcpy(&info, bytes.data(), sizeof info);
      if ((info.flags & kAudioUnitParameterFlag_CFNameRelease) != 0) {
        if (info.cfNameString) CFRelease(info.cfNameString);
        if (info.unitName) CFRelease(info.unitName);
      }
      break;
    }
    default:
      break;
  }
}

void getPropertyInfo(FuzzInput& in, AudioUnit unit) {
  const AudioUnitPropertyID id = pickProperty(in);
  const AudioUnitScope scope = pickScope(in);
  const AudioUnitElement element = pickElement(in);
  const unsigned outputs = in.below(4);
  UInt32 size = 0xDEADBEEF;
  Boolean writable = 2;
  AudioUnitGetPropertyInfo(unit, id, scope, element, (outputs & 1) != 0 ? &size : nullptr,
                           (outputs & 2) != 0 ? &writable : nullptr);
}

void getProperty(FuzzInput& in, AudioUnit unit) {
  const AudioUnitPropertyID id = pickProperty(in);
  const AudioUnitScope scope = pickScope(in);
  const AudioUnitElement element = pickElement(in);
  UInt32 infoSize = 0;
  const OSStatus info = AudioUnitGetPropertyInfo(unit, id, scope, element, &infoSize, nullptr);
  // Mostly the size the unit asked for, as hosts do; otherwise any size, with a buffer of that size.
  const UInt32 size = info == noErr && in.below(4) != 0 ? infoSize : pickSize(in);
  std::vector<std::uint8_t> buffer(std::max<UInt32>(size, 1), 0xA5);
  UInt32 ioSize = size;
  const bool nullData = in.below(16) == 0;
  const OSStatus status = AudioUnitGetProperty(unit, id, scope, element, nullData ? nullptr : buffer.data(), &ioSize);
  if (status != noErr) return;
  if (nullData) finding("property %u read into a null buffer succeeded", static_cast<unsigned>(id));
  if (info != noErr) finding("property %u read succeeded where its info failed (%d)", static_cast<unsigned>(id), static_cast<int>(info));
  if (ioSize != infoSize)
    finding("property %u read reported %u bytes, its info %u", static_cast<unsigned>(id), static_cast<unsigned>(ioSize),
            static_cast<unsigned>(infoSize));
  if (ioSize > size) finding("property %u read %u bytes into %u", static_cast<unsigned>(id), static_cast<unsigned>(ioSize), static_cast<unsigned>(size));
  releaseRead(id, buffer, ioSize);
}

// The value of a write: valid pointers or null for the properties that carry them, structured records
// for the stream format, raw bytes for everything else.
std::vector<std::uint8_t> writeValue(FuzzInput& in, Host& host, AudioUnitPropertyID id, UInt32 size) {
  std::vector<std::uint8_t> bytes(std::max<UInt32>(size, 1), 0);
  auto put = [&](const auto& value) { std::memcpy(bytes.data(), &value, std::min<std::size_t>(sizeof value, size)); };
  auto raw = [&] {
    const std::vector<std::uint8_t> given = in.take(size);
    std::copy(given.begin(), given.end(), bytes.begin());
    return bytes;
  };
  switch (id) {
    case kAudioUnitProperty_ClassInfo: {
      CFRef<CFTypeRef> state;
      switch (in.below(5)) {
        case 0: break;  // null
        case 1: {
          CFPropertyListRef own = nullptr;
          UInt32 ownSize = sizeof own;
          if (AudioUnitGetProperty(host.instance.unit(), 0, kAudioUnitScope_Global, 0, &own, &ownSize) == noErr)
            state = CFRef<CFTypeRef>(own);
          break;
        }
        case 2: state = CFRef<CFTypeRef>(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks));
          break;
        case 3: state = CFRef<CFTypeRef>::retain(CFSTR("not a state")); break;
        default: {
          const SInt32 n = static_cast<SInt32>(in.u32());
          state = CFRef<CFTypeRef>(CFNumberCreate(nullptr, kCFNumberSInt32Type, &n));
          break;
        }
      }
      put(static_cast<CFPropertyListRef>(state.get()));
      host.keep.push_back(std::move(state));
      break;
    }
    case kAudioUnitProperty_MakeConnection: {
      const UInt32 output = in.below(4) == 0 ? in.u32() : 0;
      const UInt32 input = in.below(4) == 0 ? in.u32() : 0;
      put(AudioUnitConnection{in.flag() ? host.source.handle() : nullptr, output, input});
      break;
    }
    case kAudioUnitProperty_SetRenderCallback:
      put(in.flag() ? host.feed.callback() : AURenderCallbackStruct{nullptr, in.flag() ? &host.feed : nullptr});
      break;
    case kAudioUnitProperty_HostCallbacks: {
      HostCallbackInfo callbacks{};
      if (in.flag()) callbacks.hostUserData = &host;
      put(callbacks);
      break;
    }
    case kAudioUnitProperty_PresentPreset: {
      const SInt32 number = in.below(4) == 0 ? static_cast<SInt32>(in.u32()) : static_cast<SInt32>(in.below(10)) - 2;
      CFRef<CFStringRef> name;
      switch (in.below(4)) {
        case 0: break;
        case 1: name = CFRef<CFStringRef>::retain(CFSTR("Default")); break;
        default: {
          const std::vector<std::uint8_t> text = in.take(in.below(24));
          name = CFRef<CFStringRef>(CFStringCreateWithBytes(nullptr, text.data(), static_cast<CFIndex>(text.size()),
                                                            kCFStringEncodingUTF8, false));
          break;
        }
      }
      put(AUPreset{number, name.get()});
      host.keep.push_back(CFRef<CFTypeRef>(name.release()));
      break;
    }
    case kAudioUnitProperty_ParameterValueStrings:
    case kAudioUnitProperty_FactoryPresets:
    case kAudioUnitProperty_CocoaUI:
      break;  // read-only object carriers: null pointers only
    case kAudioUnitProperty_MaximumFramesPerSlice:
      if (in.below(4) == 0) return raw();
      put(in.oneOf<UInt32>({512, 64, 1, 4096, 65536, 0, 65537, 333, 1024}));
      break;
    case kAudioUnitProperty_BypassEffect:
    case kAudioUnitProperty_InPlaceProcessing:
    case kAudioUnitProperty_OfflineRender:
      if (in.below(4) == 0) return raw();
      put(in.oneOf<UInt32>({0, 1, 0x80000000u, 2}));
      break;
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_PresentationLatency:
      if (in.below(4) == 0) return raw();
      put(in.oneOf<Float64>({44100, 48000, 96000, 8000, 768000, 7999.5, 0, -1, 1e300, in.rawDouble()}));
      break;
    case kAudioUnitProperty_StreamFormat: {
      if (in.below(3) == 0) return raw();
      const double rate = in.oneOf<double>({44100, 48000, 96000, 8000, 768000, 7999, 768001, 0, in.rawDouble()});
      AudioStreamBasicDescription f = oru::canonicalFormat(rate, in.oneOf<UInt32>({1, 2, 2, 1, 0, 3, 8, 9}));
      switch (in.below(6)) {
        case 0: f.mFormatFlags = in.u32(); break;
        case 1: f.mBytesPerFrame = in.oneOf<UInt32>({8, 2}); break;
        case 2: f.mFormatID = in.u32(); break;
        default: break;
      }
      put(f);
      break;
    }
    default:
      return raw();
  }
  return bytes;
}

void setProperty(FuzzInput& in, Host& host) {
  const AudioUnitPropertyID id = pickProperty(in);
  const AudioUnitScope scope = pickScope(in);
  const AudioUnitElement element = pickElement(in);
  const UInt32 size = in.below(4) != 0 ? in.oneOf<UInt32>({4, 8, 16, 40}) : pickSize(in);
  const std::vector<std::uint8_t> value = writeValue(in, host, id, size);
  const bool nullData = in.below(16) == 0;
  fuzz::trace("set property %u scope %u element %u size %u%s", static_cast<unsigned>(id), static_cast<unsigned>(scope),
              static_cast<unsigned>(element), static_cast<unsigned>(size), nullData ? " (null)" : "");
  AudioUnitSetProperty(host.instance.unit(), id, scope, element, nullData ? nullptr : value.data(), size);
}

AudioUnitParameterEvent parameterEvent(FuzzInput& in) {
  AudioUnitParameterEvent e{};
  e.scope = in.below(8) == 0 ? pickScope(in) : AudioUnitScope{kAudioUnitScope_Global};
  e.element = in.below(8) == 0 ? in.u32() : 0;
  e.parameter = in.below(8) == 0 ? in.u32() : in.below(SorvantaParam::Count + 2);
  e.eventType = in.oneOf<AUParameterEventType>({kParameterEvent_Immediate, kParameterEvent_Ramped, 0, 3});
  if (e.eventType == kParameterEvent_Ramped) {
    const SInt32 start = static_cast<SInt32>(in.u16()) - 1000;
    const UInt32 duration = in.u16();
    const float from = fuzz::edgyFloat(in);
    e.eventValues.ramp = {start, duration, from, fuzz::edgyFloat(in)};
  } else {
    const UInt32 offset = in.u16();
    e.eventValues.immediate = {offset, fuzz::edgyFloat(in)};
  }
  return e;
}

OSStatus renderNotify(void* context, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32,
                      AudioBufferList*) {
  auto& host = *static_cast<Host*>(context);
  ++host.notifyCalls;
  if (flags == nullptr) finding("a render notification without flags");
  *flags |= 0x40000000u;  // what one procedure writes must not reach the next
  return noErr;
}

// A second procedure, so that add and remove have more than one pair to tell apart.
OSStatus otherNotify(void* context, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus,
                     UInt32 frames, AudioBufferList* data) {
  if (flags != nullptr && (*flags & 0x40000000u) != 0) finding("a render notification saw another's flags");
  return renderNotify(context, flags, stamp, bus, frames, data);
}

void render(FuzzInput& in, Host& host) {
  const UInt32 maxFrames = host.instance.maximumFrames();
  UInt32 frames = 0;
  switch (in.below(8)) {
    case 0: frames = maxFrames + 1 + in.below(64); break;
    case 1: frames = 0; break;
    case 2: frames = maxFrames; break;
    default: frames = 1 + in.below(std::min<UInt32>(maxFrames, 4096)); break;
  }
  frames = std::min<UInt32>(frames, 70000);
  const UInt32 channels = host.instance.outputChannels();
  const UInt32 buffers = in.below(8) == 0 ? in.below(10) : channels;
  const bool storage = in.flag();
  const UInt32 bus = in.below(8) == 0 ? in.u32() : 0;
  const bool nullStamp = in.below(16) == 0;
  const bool nullFlags = in.below(8) == 0;
  const bool nullList = in.below(32) == 0;
  for (fuzz::InputFeed* feed : {&host.feed, &host.sourceFeed}) {
    feed->samples.assign(std::max<UInt32>(channels, 1), std::vector<float>(frames, 0.25f));
    feed->status = in.below(8) == 0 ? static_cast<OSStatus>(in.u32()) : noErr;
    feed->ownStorage = in.below(4) == 0;
  }
  fuzz::HostBuffers out(buffers, frames);
  AudioBufferList* list = storage ? out.own(frames) : out.null(frames);
  const AudioTimeStamp stamp = fuzz::sampleTime(0);
  AudioUnitRenderActionFlags flags = 0;
  fuzz::trace("render %u frames (max %u), %u buffers%s, bus %u", static_cast<unsigned>(frames),
              static_cast<unsigned>(maxFrames), static_cast<unsigned>(buffers), storage ? " with storage" : "",
              static_cast<unsigned>(bus));
  const OSStatus status = AudioUnitRender(host.instance.unit(), nullFlags ? nullptr : &flags,
                                          nullStamp ? nullptr : &stamp, bus, frames, nullList ? nullptr : list);
  if (status == noErr) {
    if (nullStamp || nullList || bus != 0 || frames > maxFrames || buffers != channels)
      finding("render accepted a call it must refuse");
    out.readBack(frames);
  }
}

void addOrRemoveListener(FuzzInput& in, Host& host) {
  const AudioUnitPropertyID id = in.flag() ? pickProperty(in) : in.oneOf<AudioUnitPropertyID>({8, 2, 14, 21, 36});
  void* userData = in.flag() ? &host : nullptr;
  switch (in.below(3)) {
    case 0: AudioUnitAddPropertyListener(host.instance.unit(), id, noteListener, userData); break;
    case 1: AudioUnitRemovePropertyListener(host.instance.unit(), id, noteListener); break;
    default: AudioUnitRemovePropertyListenerWithUserData(host.instance.unit(), id, noteListener, userData); break;
  }
}

void addOrRemoveNotify(FuzzInput& in, Host& host) {
  const AURenderCallback proc = in.flag() ? renderNotify : otherNotify;
  if (in.flag())
    AudioUnitAddRenderNotify(host.instance.unit(), proc, &host);
  else
    AudioUnitRemoveRenderNotify(host.instance.unit(), proc, &host);
}

// One call of the sequence.
void call(FuzzInput& in, Host& host) {
  const AudioUnit unit = host.instance.unit();
  switch (in.below(20)) {
    case 0: case 1: getPropertyInfo(in, unit); break;
    case 2: case 3: case 4: getProperty(in, unit); break;
    case 5: case 6: case 7: setProperty(in, host); break;
    case 8: {
      const AudioUnitParameterID id = in.below(8) == 0 ? in.u32() : in.below(SorvantaParam::Count + 2);
      const AudioUnitScope scope = in.below(8) == 0 ? pickScope(in) : AudioUnitScope{kAudioUnitScope_Global};
      const float value = fuzz::edgyFloat(in);
      const AudioUnitElement element = in.below(8) == 0 ? in.u32() : 0;
      const UInt32 offset = in.below(8) == 0 ? in.u32() : in.below(512);
      AudioUnitSetParameter(unit, id, scope, element, value, offset);
      break;
    }
    case 9: {
      const AudioUnitParameterID id = in.below(8) == 0 ? in.u32() : in.below(SorvantaParam::Count + 2);
      const AudioUnitScope scope = in.below(8) == 0 ? pickScope(in) : AudioUnitScope{kAudioUnitScope_Global};
      AudioUnitParameterValue value = 0;
      if (AudioUnitGetParameter(unit, id, scope, 0, &value) == noErr && id >= SorvantaParam::Count)
        finding("parameter %u read though there is none", static_cast<unsigned>(id));
      break;
    }
    case 10: {
      std::vector<AudioUnitParameterEvent> events(in.below(9));
      for (AudioUnitParameterEvent& e : events) e = parameterEvent(in);
      const bool nullEvents = in.below(16) == 0;
      AudioUnitScheduleParameters(unit, nullEvents ? nullptr : events.data(), static_cast<UInt32>(events.size()));
      break;
    }
    case 11: fuzz::trace("initialize: %d", static_cast<int>(AudioUnitInitialize(unit))); break;
    case 12: fuzz::trace("uninitialize"); AudioUnitUninitialize(unit); break;
    case 13: {
      const AudioUnitScope scope = pickScope(in);
      AudioUnitReset(unit, scope, pickElement(in));
      break;
    }
    case 14: case 15: case 16: render(in, host); break;
    case 17: addOrRemoveListener(in, host); break;
    case 18: addOrRemoveNotify(in, host); break;
    default: {
      if (in.flag()) {
        const UInt32 status = in.byte();
        const UInt32 data1 = in.byte();
        const UInt32 data2 = in.byte();
        MusicDeviceMIDIEvent(unit, status, data1, data2, in.below(8) == 0 ? in.u32() : in.below(1024));
      } else {
        const std::vector<std::uint8_t> sysex = in.take(in.below(16));
        MusicDeviceSysEx(unit, sysex.data(), static_cast<UInt32>(sysex.size()));
      }
      break;
    }
  }
}

// A listener that reads the property it hears about, as hosts do when a format or preset changes.
void noteListener(void* userData, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                  AudioUnitElement element) {
  if (userData == nullptr) return;
  auto& host = *static_cast<Host*>(userData);
  ++host.listenerCalls;
  if (unit != host.instance.unit()) finding("a listener was called with another unit");
  if (host.inListener) return;
  host.inListener = true;
  UInt32 size = 0;
  if (AudioUnitGetPropertyInfo(unit, id, scope, element, &size, nullptr) == noErr) {
    std::vector<std::uint8_t> buffer(std::max<UInt32>(size, 1));
    UInt32 ioSize = size;
    if (AudioUnitGetProperty(unit, id, scope, element, buffer.data(), &ioSize) == noErr) releaseRead(id, buffer, ioSize);
  }
  host.inListener = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  // Mostly the effect the bundle announces; now and then the other types the component type could be
  // built as: a music effect, which takes MIDI, or an instrument, which has no input.
  const OSType type = in.oneOf<OSType>({kAudioUnitType_Effect, kAudioUnitType_Effect, kAudioUnitType_MusicEffect,
                                        kAudioUnitType_MusicDevice});
  fuzz::Unit instance(type);
  Host host(instance);
  // A usual start, so that the calls after it reach the initialized states: the input routed from the
  // render callback, and (unless the input says otherwise) initialized.
  instance.setRenderCallback(host.feed.callback());
  if (in.flag()) AudioUnitInitialize(instance.unit());
  for (unsigned n = 0; n < kMaxCalls && !in.empty(); ++n) {
    call(in, host);
    if (in.below(8) == 0) fuzz::drainMainQueue();
  }
  // Whatever came before, the unit's state must still be one a host can save.
  CFPropertyListRef state = nullptr;
  UInt32 stateSize = sizeof state;
  if (AudioUnitGetProperty(instance.unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                           &stateSize) != noErr ||
      state == nullptr)
    finding("the unit gave no state");
  const CFRef<CFPropertyListRef> owned(state);
  if (!CFPropertyListIsValid(state, kCFPropertyListXMLFormat_v1_0)) finding("the unit's state is no property list");
  // Close with the host's objects still alive; the unit must let go of everything it retained.
  return 0;
}
