// Finding and opening the component as a host does: the bundle is registered with the component loader,
// its component found by the description its Info.plist gives, and one instance opened. Everything the
// program does with the component goes through the Audio Unit calls on that instance.
//
// Main thread only (the program has no other thread; it renders on this one too).
#pragma once

#include <AudioToolbox/AudioToolbox.h>

#include <filesystem>
#include <string>

namespace host {

// The bundle to load: the --component path when one is given (empty: none), else Sorvanta.component
// beside the program, then in the program's build/ folder. Throws HostError (1) when there is none.
std::filesystem::path locateBundle(const std::string& componentOption);

// "aufx" for a printable four-character code, else its hexadecimal value.
std::string fourCharCode(OSType code);

// Status codes in messages: the code's name where the program knows it, and the number.
std::string statusText(OSStatus status);

class ComponentHost {
 public:
  // Opens an instance of the bundle's first component. Throws HostError (1) naming the bundle.
  explicit ComponentHost(const std::filesystem::path& bundle);
  // Uninitializes when initialized, runs the announcements the component posted to the main queue,
  // and closes the instance.
  ~ComponentHost();
  ComponentHost(const ComponentHost&) = delete;
  ComponentHost& operator=(const ComponentHost&) = delete;
  ComponentHost(ComponentHost&&) = delete;
  ComponentHost& operator=(ComponentHost&&) = delete;

  AudioUnit unit() const { return instance; }
  const AudioComponentDescription& description() const { return componentDescription; }
  const std::string& name() const { return componentName; }
  UInt32 version() const { return componentVersion; }  // 0xMMmmpp
  const std::filesystem::path& bundle() const { return bundlePath; }

  // Linear PCM, 32-bit float, non-interleaved, on the input and the output scope. The component's
  // status (0 when it accepts the format).
  OSStatus setStreamFormat(double sampleRate, unsigned channels);
  // Throws HostError (1) with the component's status.
  void initialize();
  bool initialized() const { return isInitialized; }

  // A fixed-size property of the global scope, element 0 unless given. Throws HostError (1) naming the
  // property when the component refuses.
  template <typename T>
  T property(AudioUnitPropertyID id, AudioUnitScope scope = kAudioUnitScope_Global,
             AudioUnitElement element = 0) const {
    T value{};
    UInt32 size = sizeof value;
    check(AudioUnitGetProperty(instance, id, scope, element, &value, &size), "reading property", id);
    return value;
  }
  template <typename T>
  OSStatus setProperty(AudioUnitPropertyID id, const T& value) {
    return AudioUnitSetProperty(instance, id, kAudioUnitScope_Global, 0, &value, sizeof value);
  }

  // Runs what the component posted to the main queue (parameter announcements), as a host's run loop
  // would between its other work.
  static void runMainQueue();

 private:
  static void check(OSStatus status, const char* what, AudioUnitPropertyID id);

  AudioUnit instance = nullptr;
  AudioComponentDescription componentDescription{};
  std::string componentName;
  UInt32 componentVersion = 0;
  std::filesystem::path bundlePath;
  bool isInitialized = false;
};

}  // namespace host
