// The host-side parameter listener registry, one per process. Notifications call the procedures
// synchronously on the notifying thread. A procedure may add, remove or dispose listeners (itself
// included) and notify again while it runs: the registry lock is never held during a call, and every call
// runs under its listener's own recursive lock, which removal and disposal take to switch registrations off.
#include <AudioToolbox/AudioToolbox.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

struct AUListenerOpaque {
  AUListenerOpaque(AUParameterListenerProc procedure, void* data) : proc(procedure), userData(data) {}

  const AUParameterListenerProc proc;
  void* const userData;
  // Held for each call of proc. Recursive: the procedure may dispose its own listener or notify again.
  std::recursive_mutex calling;
  bool disposed = false;  // guarded by calling
};

namespace {

struct Registration {
  Registration(std::shared_ptr<AUListenerOpaque> owner, void* obj, const AudioUnitParameter& param)
      : listener(std::move(owner)), object(obj), parameter(param) {}

  // Shared, so that a notification that copied the registration can still lock a disposed listener.
  const std::shared_ptr<AUListenerOpaque> listener;
  void* const object;
  const AudioUnitParameter parameter;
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

bool sameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b) {
  return a.mAudioUnit == b.mAudioUnit && a.mParameterID == b.mParameterID && a.mScope == b.mScope &&
         a.mElement == b.mElement;
}

// Same unit, and either side stands for every parameter or the ID, scope and element agree.
bool matches(const AudioUnitParameter& registered, const AudioUnitParameter& notified) {
  if (registered.mAudioUnit != notified.mAudioUnit) return false;
  if (registered.mParameterID == kAUParameterListener_AnyParameter ||
      notified.mParameterID == kAUParameterListener_AnyParameter) {
    return true;
  }
  return sameParameter(registered, notified);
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

}  // namespace

OSStatus AUListenerCreate(AUParameterListenerProc proc, void* userData, CFRunLoopRef, CFStringRef, Float32,
                          AUParameterListenerRef* outListener) {
  if (!proc || !outListener) return kAudio_ParamError;
  try {
    auto listener = std::make_shared<AUListenerOpaque>(proc, userData);
    Registry& reg = registry();
    const std::lock_guard<std::mutex> guard(reg.lock);
    reg.listeners.emplace(listener.get(), listener);
    *outListener = listener.get();
    return noErr;
  } catch (...) {
    return kAudio_MemFullError;
  }
}

OSStatus AUListenerDispose(AUParameterListenerRef listener) {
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

OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object,
                                const AudioUnitParameter* parameter) {
  if (!listener || !parameter) return kAudio_ParamError;
  try {
    Registry& reg = registry();
    const std::lock_guard<std::mutex> guard(reg.lock);
    const auto found = reg.listeners.find(listener);
    if (found == reg.listeners.end()) return kAudio_ParamError;
    for (const RegistrationPtr& r : reg.registrations) {
      if (r->listener.get() == listener && r->object == object && sameParameter(r->parameter, *parameter)) {
        return noErr;  // already registered: one registration, one call per notification
      }
    }
    reg.registrations.reserve(reg.registrations.size() + 1);
    reg.registrations.push_back(std::make_shared<Registration>(found->second, object, *parameter));
    return noErr;
  } catch (...) {
    return kAudio_MemFullError;
  }
}

OSStatus AUListenerRemoveParameter(AUParameterListenerRef listener, void* object,
                                   const AudioUnitParameter* parameter) {
  if (!listener || !parameter) return kAudio_ParamError;
  RegistrationPtr removed;
  {
    Registry& reg = registry();
    const std::lock_guard<std::mutex> guard(reg.lock);
    auto& all = reg.registrations;
    for (auto it = all.begin(); it != all.end(); ++it) {
      const Registration& r = **it;
      if (r.listener.get() == listener && r.object == object && sameParameter(r.parameter, *parameter)) {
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

OSStatus AUParameterListenerNotify(AUParameterListenerRef sendingListener, void* sendingObject,
                                   const AudioUnitParameter* parameter) {
  if (!parameter) return kAudio_ParamError;
  std::vector<RegistrationPtr> targets;
  try {
    Registry& reg = registry();
    const std::lock_guard<std::mutex> guard(reg.lock);
    for (const RegistrationPtr& r : reg.registrations) {
      if (r->listener.get() == sendingListener) continue;
      if (sendingObject && r->object == sendingObject) continue;
      if (matches(r->parameter, *parameter)) targets.push_back(r);
    }
  } catch (...) {
    return kAudio_MemFullError;
  }
  for (const RegistrationPtr& r : targets) {
    const std::lock_guard<std::recursive_mutex> guard(r->listener->calling);
    // Removed or disposed since the copy, perhaps by an earlier call of this notification.
    if (!r->active || r->listener->disposed) continue;
    // A registration for every parameter hears which one changed.
    const AudioUnitParameter& heard =
        r->parameter.mParameterID == kAUParameterListener_AnyParameter ? *parameter : r->parameter;
    r->listener->proc(r->listener->userData, r->object, &heard, currentValue(heard));
  }
  return noErr;
}
