// The shared listener registry: registrations in the order they were added, matched per event type.
#include "ListenerRegistry.h"

#include <chrono>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace oru::listeners {

namespace {

struct Registration {
  Registration(std::shared_ptr<AUListenerOpaque> owner, void* obj, const AudioUnitEvent& ev)
      : listener(std::move(owner)), object(obj), event(ev) {}

  // Shared, so that a notification that copied the registration can still lock a disposed listener.
  const std::shared_ptr<AUListenerOpaque> listener;
  void* const object;
  const AudioUnitEvent event;
  bool active = true;  // guarded by listener->calling; false once removed
};

using RegistrationPtr = std::shared_ptr<Registration>;

struct Registry {
  std::mutex lock;
  std::unordered_map<const AUListenerOpaque*, std::shared_ptr<AUListenerOpaque>> listeners;
  std::vector<RegistrationPtr> registrations;  // in the order they were added
};

// Never destroyed: components may notify while the process shuts down.
Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

bool isParameterEvent(AudioUnitEventType type) {
  return type == kAudioUnitEvent_ParameterValueChange || type == kAudioUnitEvent_BeginParameterChangeGesture ||
         type == kAudioUnitEvent_EndParameterChangeGesture;
}

bool isKnown(AudioUnitEventType type) { return isParameterEvent(type) || type == kAudioUnitEvent_PropertyChange; }

bool sameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b) {
  return a.mAudioUnit == b.mAudioUnit && a.mParameterID == b.mParameterID && a.mScope == b.mScope &&
         a.mElement == b.mElement;
}

bool sameProperty(const AudioUnitProperty& a, const AudioUnitProperty& b) {
  return a.mAudioUnit == b.mAudioUnit && a.mPropertyID == b.mPropertyID && a.mScope == b.mScope &&
         a.mElement == b.mElement;
}

bool sameEvent(const AudioUnitEvent& a, const AudioUnitEvent& b) {
  if (a.mEventType != b.mEventType) return false;
  return isParameterEvent(a.mEventType) ? sameParameter(a.mArgument.mParameter, b.mArgument.mParameter)
                                        : sameProperty(a.mArgument.mProperty, b.mArgument.mProperty);
}

// Same unit, and either side stands for every parameter or the ID, scope and element agree.
bool parameterMatches(const AudioUnitParameter& registered, const AudioUnitParameter& notified) {
  if (registered.mAudioUnit != notified.mAudioUnit) return false;
  if (registered.mParameterID == kAUParameterListener_AnyParameter ||
      notified.mParameterID == kAUParameterListener_AnyParameter) {
    return true;
  }
  return sameParameter(registered, notified);
}

bool matches(const AudioUnitEvent& registered, const AudioUnitEvent& notified) {
  if (registered.mEventType != notified.mEventType) return false;
  return isParameterEvent(notified.mEventType)
             ? parameterMatches(registered.mArgument.mParameter, notified.mArgument.mParameter)
             : sameProperty(registered.mArgument.mProperty, notified.mArgument.mProperty);
}

AudioUnitParameterValue currentValue(const AudioUnitParameter& parameter) {
  if (parameter.mParameterID == kAUParameterListener_AnyParameter) return 0;
  AudioUnitParameterValue value = 0;
  if (AudioUnitGetParameter(parameter.mAudioUnit, parameter.mParameterID, parameter.mScope,
                            parameter.mElement, &value) != noErr) {
    return 0;
  }
  return value;
}

UInt64 hostTimeNs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<UInt64>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

// Calls one registration's procedure for a notified event, unless it was switched off meanwhile.
void deliver(const Registration& r, const AudioUnitEvent& notified, UInt64 hostTime) {
  const std::lock_guard<std::recursive_mutex> guard(r.listener->calling);
  // Removed or disposed since the copy, perhaps by an earlier call of this notification.
  if (!r.active || r.listener->disposed) return;
  AudioUnitEvent heard = r.event;
  // A registration for every parameter hears which one changed.
  if (isParameterEvent(heard.mEventType) &&
      heard.mArgument.mParameter.mParameterID == kAUParameterListener_AnyParameter) {
    heard.mArgument.mParameter = notified.mArgument.mParameter;
  }
  const AudioUnitParameterValue value =
      heard.mEventType == kAudioUnitEvent_ParameterValueChange ? currentValue(heard.mArgument.mParameter) : 0;
  const AUListenerOpaque& l = *r.listener;
  if (l.parameterProc) {
    l.parameterProc(l.userData, r.object, &heard.mArgument.mParameter, value);
  } else {
    l.eventProc(l.userData, r.object, &heard, hostTime, value);
  }
}

}  // namespace

OSStatus create(AUParameterListenerProc proc, AUEventListenerProc eventProc, void* userData,
                AUListenerOpaque** outListener) {
  if ((!proc && !eventProc) || !outListener) return kAudio_ParamError;
  try {
    auto listener = proc ? std::make_shared<AUListenerOpaque>(proc, userData)
                         : std::make_shared<AUListenerOpaque>(eventProc, userData);
    Registry& reg = registry();
    const std::lock_guard<std::mutex> guard(reg.lock);
    reg.listeners.emplace(listener.get(), listener);
    *outListener = listener.get();
    return noErr;
  } catch (...) {
    return kAudio_MemFullError;
  }
}

OSStatus dispose(AUListenerOpaque* listener) {
  if (!listener) return kAudio_ParamError;
  std::shared_ptr<AUListenerOpaque> owner;  // keeps the listener alive while we take its lock below
  {
    Registry& reg = registry();
    const std::lock_guard<std::mutex> guard(reg.lock);
    const auto found = reg.listeners.find(listener);
    if (found == reg.listeners.end()) return kAudio_ParamError;
    owner = std::move(found->second);
    reg.listeners.erase(found);
    std::erase_if(reg.registrations, [&](const RegistrationPtr& r) { return r->listener == owner; });
  }
  // Waits for a call running on another thread; notifications that copied a registration earlier see
  // the flag and skip it.
  const std::lock_guard<std::recursive_mutex> guard(owner->calling);
  owner->disposed = true;
  return noErr;
}

OSStatus add(AUListenerOpaque* listener, void* object, const AudioUnitEvent& event) {
  if (!listener || !isKnown(event.mEventType)) return kAudio_ParamError;
  try {
    Registry& reg = registry();
    const std::lock_guard<std::mutex> guard(reg.lock);
    const auto found = reg.listeners.find(listener);
    if (found == reg.listeners.end()) return kAudio_ParamError;
    // A parameter listener's procedure has no way to hear which event happened.
    if (listener->parameterProc && event.mEventType != kAudioUnitEvent_ParameterValueChange) {
      return kAudio_ParamError;
    }
    for (const RegistrationPtr& r : reg.registrations) {
      if (r->listener.get() == listener && r->object == object && sameEvent(r->event, event)) {
        return noErr;  // already registered: one registration, one call per notification
      }
    }
    reg.registrations.reserve(reg.registrations.size() + 1);
    reg.registrations.push_back(std::make_shared<Registration>(found->second, object, event));
    return noErr;
  } catch (...) {
    return kAudio_MemFullError;
  }
}

OSStatus remove(AUListenerOpaque* listener, void* object, const AudioUnitEvent& event) {
  if (!listener) return kAudio_ParamError;
  RegistrationPtr removed;
  {
    Registry& reg = registry();
    const std::lock_guard<std::mutex> guard(reg.lock);
    auto& all = reg.registrations;
    for (auto it = all.begin(); it != all.end(); ++it) {
      const Registration& r = **it;
      if (r.listener.get() == listener && r.object == object && sameEvent(r.event, event)) {
        removed = std::move(*it);
        all.erase(it);
        break;
      }
    }
  }
  if (!removed) return kAudio_ParamError;
  // Waits for a call running on another thread, as disposal does.
  const std::lock_guard<std::recursive_mutex> guard(removed->listener->calling);
  removed->active = false;
  return noErr;
}

OSStatus notify(AUListenerOpaque* sendingListener, void* sendingObject, const AudioUnitEvent& event) {
  if (!isKnown(event.mEventType)) return kAudio_ParamError;
  const UInt64 hostTime = hostTimeNs();
  std::vector<RegistrationPtr> targets;
  try {
    Registry& reg = registry();
    const std::lock_guard<std::mutex> guard(reg.lock);
    for (const RegistrationPtr& r : reg.registrations) {
      if (r->listener.get() == sendingListener) continue;
      if (sendingObject && r->object == sendingObject) continue;
      if (matches(r->event, event)) targets.push_back(r);
    }
  } catch (...) {
    return kAudio_MemFullError;
  }
  for (const RegistrationPtr& r : targets) deliver(*r, event, hostTime);
  return noErr;
}

}  // namespace oru::listeners
