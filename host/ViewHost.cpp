#include "ViewHost.h"

#include "ComponentHost.h"
#include "HostError.h"

#include <AudioToolbox/AudioUnitProperties.h>
#include <oru/CFRef.h>

#include <algorithm>
#include <cmath>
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

bool ViewHost::fitInto(appkit::Size room) const {
  const appkit::Size shown = panelView->frame().size;
  const auto fits = [&](appkit::Size size) { return size.width <= room.width && size.height <= room.height; };
  if (fits(shown) || !(room.width > 0 && room.height > 0) || !(shown.width > 1 && shown.height > 1)) return false;
  // A horizontal drag moves the right edge with the pointer, to the point, and the bottom edge at the
  // panel's aspect, which the view's whole-point size gives only to within half a point each way: the
  // height is judged at the tallest aspect that allows, so that a height that limits the fit is never
  // exceeded by its rounding.
  const double tallest = (shown.height + 0.5) / (shown.width - 0.5);
  const double width = std::floor(std::min(room.width, room.height / tallest));
  // Just inside the corner: on the grip at every scale.
  const appkit::Point press{shown.width - 1, shown.height - 1};
  const appkit::Point to{press.x + (width - shown.width), press.y};
  panelView->mouseDown(appkit::MouseEvent{press, 1, false});
  panelView->mouseDragged(appkit::MouseEvent{to, 1, false});
  panelView->mouseUp(appkit::MouseEvent{to, 1, false});
  return true;
}

}  // namespace host
