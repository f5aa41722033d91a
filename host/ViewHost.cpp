#include "ViewHost.h"

#include "ComponentHost.h"
#include "HostError.h"

#include <AudioToolbox/AudioUnitProperties.h>
#include <oru/CFRef.h>

#include <vector>

namespace host {

namespace {

std::string utf8(CFStringRef text) {
  if (text == nullptr) return {};
  if (const char* direct = CFStringGetCStringPtr(text, kCFStringEncodingUTF8)) return direct;
  const CFIndex capacity = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::vector<char> buffer(static_cast<std::size_t>(capacity));
  return CFStringGetCString(text, buffer.data(), capacity, kCFStringEncodingUTF8) ? std::string(buffer.data())
                                                                                   : std::string();
}

}  // namespace

ViewHost::ViewHost(AudioUnit unit) {
  AudioUnitCocoaViewInfo info{};
  UInt32 size = sizeof info;
  if (const OSStatus status =
          AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size);
      status != noErr) {
    throw HostError(kRuntimeFailure, "the component has no custom view (" + statusText(status) + ")");
  }
  // What the property hands out is the caller's to release.
  const oru::CFRef<CFURLRef> bundleLocation(info.mCocoaAUViewBundleLocation);
  const oru::CFRef<CFStringRef> className(info.mCocoaAUViewClass[0]);
  factoryClass = utf8(className.get());
  if (factoryClass.empty()) throw HostError(kRuntimeFailure, "the component's view information names no class");

  factory = appkit::makeViewFactory(factoryClass);
  if (!factory) throw HostError(kRuntimeFailure, "no view factory class " + factoryClass + " is registered");
  panelView = factory->uiViewForAudioUnit(unit, appkit::Size{});
  if (!panelView) throw HostError(kRuntimeFailure, "the view factory " + factoryClass + " made no view");
}

ViewHost::~ViewHost() {
  panelView.reset();
  factory.reset();
}

void ViewHost::click(appkit::Point point) const {
  const appkit::MouseEvent event{point, 1, false};
  panelView->mouseDown(event);
  panelView->mouseUp(event);
}

}  // namespace host
