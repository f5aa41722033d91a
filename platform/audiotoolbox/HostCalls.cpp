// The host-side Audio Unit calls: each looks up the selector's method in the instance's plug-in interface
// and calls it with the interface as self, as the platform's component manager does.
#include <AudioToolbox/AudioToolbox.h>

namespace {

// The method for selector, cast back to its exact type, or null when the unit or the method is missing.
template <typename Method>
Method lookup(AudioUnit unit, SInt16 selector) {
  if (!unit || !unit->plugIn || !unit->plugIn->Lookup) return nullptr;
  return reinterpret_cast<Method>(unit->plugIn->Lookup(selector));
}

}  // namespace

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue) {
  const auto method = lookup<AudioUnitGetParameterProc>(unit, kAudioUnitGetParameterSelect);
  if (!method || !outValue) return kAudio_ParamError;
  return method(unit->plugIn, id, scope, element, outValue);
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               UInt32 bufferOffsetInFrames) {
  const auto method = lookup<AudioUnitSetParameterProc>(unit, kAudioUnitSetParameterSelect);
  if (!method) return kAudio_ParamError;
  return method(unit->plugIn, id, scope, element, value, bufferOffsetInFrames);
}
