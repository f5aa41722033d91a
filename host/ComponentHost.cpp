/*
 * Turns a bundle folder into one open Audio Unit instance that the rest of the program works on.
 * The path chosen by locateBundle goes to the constructor, which registers the bundle, reads three
 * codes from its Info.plist, finds the component with them and opens it. The flag that initialize
 * sets tells the destructor whether there is anything to uninitialize. Failures become HostError
 * with a readable status, except in setStreamFormat, which hands the status back so that the
 * caller can decide.
 */
#include "ComponentHost.h"

#include "Files.h"
#include "HostError.h"

#include <dispatch/dispatch.h>
#include <oru/CFRef.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <Product.h>

namespace host {

namespace fs = std::filesystem;
using oru::CFRef;

namespace {

constexpr const char* kBundleName = contract::kProduct.bundleFileName;

// The link /proc/self/exe names the running executable whatever the working directory or argv[0],
// and a symlink used to start the program resolves to the real binary's folder. The current
// directory stands in when the link cannot be read.
fs::path programFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : self.parent_path();
}

bool isFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Gives nullopt for a missing key, a value that is not a string, or a string without a direct
// UTF-8 pointer. The dictionary keeps ownership of the value; the text is copied, so the result
// may outlive the property list.
std::optional<std::string> stringValue(CFDictionaryRef dictionary, CFStringRef key) {
  const CFTypeRef value = CFDictionaryGetValue(dictionary, key);
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
  const char* text = CFStringGetCStringPtr(static_cast<CFStringRef>(value), kCFStringEncodingUTF8);
  return text ? std::optional<std::string>(text) : std::nullopt;
}

// Packs the first character into the highest byte, the reverse of fourCharCode: "aufx" becomes
// 0x61756678. The length is counted in bytes and must be exactly 4. The unsigned cast keeps a byte
// above 0x7F from sign-extending over the characters already packed.
std::optional<OSType> codeFrom(const std::optional<std::string>& text) {
  if (!text || text->size() != 4) return std::nullopt;
  OSType code = 0;
  for (const char c : *text) code = code << 8 | static_cast<unsigned char>(c);
  return code;
}

// The first entry of the bundle's AudioComponents list, as the loader reads it.
AudioComponentDescription describedComponent(const fs::path& bundle) {
  const std::string plistPath = (bundle / "Contents" / "Info.plist").string();
  const std::vector<unsigned char> bytes = readFileBytes(plistPath);
  const CFRef<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size())));
  // This reference owns the whole tree. The list, entry and dictionary below are borrowed from it,
  // so it has to stay alive until the three codes have been extracted.
  const CFRef<CFPropertyListRef> plist(
      data ? CFPropertyListCreateWithData(kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, nullptr, nullptr)
           : nullptr);
  // Every malformed shape of the list ends in this one message. It always throws; the return type
  // only lets the callers write return fail().
  const auto fail = [&]() -> AudioComponentDescription {
    throw HostError(kRuntimeFailure, plistPath + ": no AudioComponents entry with type, subtype and manufacturer");
  };
  // The null test comes first because CFGetTypeID needs a real object; the checks below keep the
  // same order before each cast.
  if (!plist || CFGetTypeID(plist.get()) != CFDictionaryGetTypeID()) return fail();
  const CFTypeRef list = CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist.get()), CFSTR("AudioComponents"));
  if (list == nullptr || CFGetTypeID(list) != CFArrayGetTypeID() || CFArrayGetCount(static_cast<CFArrayRef>(list)) < 1)
    return fail();
  const CFTypeRef entry = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), 0);
  if (entry == nullptr || CFGetTypeID(entry) != CFDictionaryGetTypeID()) return fail();
  const auto dictionary = static_cast<CFDictionaryRef>(entry);
  const auto type = codeFrom(stringValue(dictionary, CFSTR("type")));
  const auto subtype = codeFrom(stringValue(dictionary, CFSTR("subtype")));
  const auto manufacturer = codeFrom(stringValue(dictionary, CFSTR("manufacturer")));
  if (!type || !subtype || !manufacturer) return fail();
  // The two zeros are the flags and their mask; a zero mask keeps the flags out of the search.
  return AudioComponentDescription{*type, *subtype, *manufacturer, 0, 0};
}

}  // namespace

fs::path locateBundle(const std::string& componentOption) {
  // An explicit path is final: if it is not a folder the call fails instead of falling back to the
  // search below, so a mistyped option cannot load a different bundle.
  if (!componentOption.empty()) {
    if (!isFolder(componentOption)) throw HostError(kRuntimeFailure, componentOption + ": no such component bundle");
    return componentOption;
  }
  const fs::path folder = programFolder();
  for (const fs::path& candidate : {folder / kBundleName, folder / "build" / kBundleName}) {
    if (isFolder(candidate)) return candidate;
  }
  throw HostError(kRuntimeFailure, std::string("no ") + kBundleName + " in " + folder.string() + " or " +
                                       (folder / "build").string() + " (choose one with --component PATH)");
}

// Walks from the highest byte down. A single byte outside 0x20 to 0x7E discards the text gathered
// so far and gives the whole code in hexadecimal: 0x61756678 yields "aufx", 0x61750001 yields
// "0x61750001". Where char is signed, bytes above 0x7F are negative and fail the first comparison.
std::string fourCharCode(OSType code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<char>((code >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", code);
      return hex;
    }
    text += c;
  }
  return text;
}

std::string statusText(OSStatus status) {
  struct Name {
    OSStatus status;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {kAudio_ParamError, "parameter error"},
      {kAudio_MemFullError, "out of memory"},
      {kAudioUnitErr_FormatNotSupported, "format not supported"},
      {kAudioUnitErr_Uninitialized, "not initialized"},
      {kAudioUnitErr_InvalidScope, "invalid scope"},
      {kAudioUnitErr_PropertyNotWritable, "property not writable"},
      {kAudioUnitErr_InvalidPropertyValue, "invalid property value"},
      {kAudioUnitErr_InvalidProperty, "invalid property"},
      {kAudioUnitErr_InvalidParameter, "invalid parameter"},
      {kAudioUnitErr_InvalidElement, "invalid element"},
      {kAudioUnitErr_NoConnection, "no input connection"},
      {kAudioUnitErr_TooManyFramesToProcess, "too many frames to process"},
      {kAudioUnitErr_Initialized, "already initialized"},
      {kAudioUnitErr_InvalidFile, "invalid file"},
      {badComponentInstance, "bad component instance"},
      {badComponentSelector, "bad component selector"},
  };
  // A linear search is enough for message texts. A code without an entry still gives its number,
  // such as "status 1234".
  for (const Name& n : kNames) {
    if (n.status == status) return std::string(n.name) + ", status " + std::to_string(status);
  }
  return "status " + std::to_string(status);
}

ComponentHost::ComponentHost(const fs::path& bundle) : bundlePath(bundle) {
  // The program loads exactly the bundle it was pointed at, never another one the loader's search
  // path offers with the same description.
  ::unsetenv("ORU_COMPONENT_PATH");
  // Follows the unsetenv so that the rescan no longer sees the variable, and precedes the
  // registration of the wanted bundle.
  oru_component_rescan();
  const std::string where = bundle.string();
  if (const OSStatus status = oru_component_register_bundle(where.c_str()); status != noErr) {
    throw HostError(kRuntimeFailure, where + ": not a usable component bundle (" + statusText(status) + ")");
  }

  const AudioComponentDescription wanted = describedComponent(bundle);
  const AudioComponent component = AudioComponentFindNext(nullptr, &wanted);
  if (component == nullptr) throw HostError(kRuntimeFailure, where + ": the loader does not offer its component");
  AudioComponentGetDescription(component, &componentDescription);
  // The name is optional: if it cannot be copied or read, componentName stays empty and opening
  // goes on. A copied string belongs to the caller, so the CFRef releases it.
  CFStringRef copiedName = nullptr;
  if (AudioComponentCopyName(component, &copiedName) == noErr && copiedName != nullptr) {
    const CFRef<CFStringRef> owned(copiedName);
    if (const char* text = CFStringGetCStringPtr(owned.get(), kCFStringEncodingUTF8)) componentName = text;
  }
  AudioComponentGetVersion(component, &componentVersion);

  // A null instance counts as failure even with a good status. The destructor does not run when a
  // constructor throws, so nothing may be left open here.
  if (const OSStatus status = AudioComponentInstanceNew(component, &instance); status != noErr || instance == nullptr) {
    instance = nullptr;
    throw HostError(kRuntimeFailure, where + ": cannot open the component (" + statusText(status) + ")");
  }
}

ComponentHost::~ComponentHost() {
  if (isInitialized) AudioUnitUninitialize(instance);
  // Runs between uninitializing and disposing, so that work queued up to then, including during
  // uninitialization, executes while the instance still exists.
  runMainQueue();
  AudioComponentInstanceDispose(instance);
}

OSStatus ComponentHost::setStreamFormat(double sampleRate, unsigned channels) {
  AudioStreamBasicDescription format{};
  format.mSampleRate = sampleRate;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
  // In a non-interleaved format the byte sizes describe one channel's buffer, so they stay at 4
  // for stereo too; only mChannelsPerFrame carries the channel count.
  format.mBytesPerPacket = sizeof(float);
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = sizeof(float);
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = 32;
  for (const AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
    const OSStatus status =
        AudioUnitSetProperty(instance, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
    // Stops at the first refusal. If the output scope refuses, the input scope already has the new
    // format, so an error does not mean that nothing changed.
    if (status != noErr) return status;
  }
  return noErr;
}

void ComponentHost::initialize() {
  if (const OSStatus status = AudioUnitInitialize(instance); status != noErr) {
    throw HostError(kRuntimeFailure, "the component does not initialize (" + statusText(status) + ")");
  }
  // Reached only on success, so the destructor never uninitializes a unit that failed to
  // initialize.
  isInitialized = true;
}

void ComponentHost::runMainQueue() {
  // Repeats until a pass reports no work, because a block that runs may post another one.
  while (oru_dispatch_drain_main_queue() > 0) {
  }
}

void ComponentHost::check(OSStatus status, const char* what, AudioUnitPropertyID id) {
  if (status != noErr) {
    throw HostError(kRuntimeFailure,
                    std::string("the component refuses ") + what + " " + std::to_string(id) + " (" + statusText(status) + ")");
  }
}

}  // namespace host
