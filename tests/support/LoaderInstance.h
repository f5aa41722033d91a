// An instance of the product opened through the component loader as a host opens one: by default from the
// built bundle (registered with the loader, the component found by the product's description), or from a
// component the caller found. Closing runs what the instance posted to the main queue first, as a host's
// run loop does before it closes an instance. Main thread; the object owns the instance.
#pragma once

#include <Product.h>

#include <AudioToolbox/AudioComponent.h>
#include <AudioToolbox/AudioToolbox.h>
#include <dispatch/dispatch.h>

#include <string>

namespace oru::test {

// The bundle the build makes, in the build tree.
inline std::string builtBundlePath() {
  return std::string(ORU_BUNDLE_FOLDER) + "/" + contract::kProduct.bundleFileName;
}

class LoaderInstance {
 public:
  LoaderInstance() : registered(oru_component_register_bundle(builtBundlePath().c_str())) {
    if (registered != noErr) return;
    const AudioComponentDescription description{contract::kProduct.componentType, contract::kProduct.componentSubtype,
                                                contract::kProduct.componentManufacturer, 0, 0};
    open(AudioComponentFindNext(nullptr, &description));
  }
  explicit LoaderInstance(AudioComponent component) { open(component); }
  ~LoaderInstance() { close(); }
  LoaderInstance(const LoaderInstance&) = delete;
  LoaderInstance& operator=(const LoaderInstance&) = delete;

  // Null when the bundle, the component or the instance could not be had; the three steps' results say
  // which.
  AudioUnit unit() const noexcept { return instance; }
  OSStatus registration() const noexcept { return registered; }
  AudioComponent component() const noexcept { return found; }
  OSStatus openStatus() const noexcept { return opened; }

  // Runs the main queue, then disposes of the instance: the dispose call's status, noErr when none is open.
  OSStatus close() {
    while (oru_dispatch_drain_main_queue() > 0) {
    }
    if (!instance) return noErr;
    const OSStatus status = AudioComponentInstanceDispose(instance);
    instance = nullptr;
    return status;
  }

 private:
  void open(AudioComponent component) {
    found = component;
    if (!found) return;
    opened = AudioComponentInstanceNew(found, &instance);
    if (opened != noErr) instance = nullptr;
  }

  OSStatus registered = noErr;
  AudioComponent found = nullptr;
  OSStatus opened = kAudio_ParamError;  // until an instance is made
  AudioUnit instance = nullptr;
};

}  // namespace oru::test
