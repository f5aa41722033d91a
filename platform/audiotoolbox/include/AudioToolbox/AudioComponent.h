// The component loader: how a host finds Audio Unit bundles, learns what they hold, and opens and closes
// instances of them, with the platform's calls and two of our own (oru_...).
//
// Discovery reads every directory named *.component in each folder of the environment variable
// ORU_COMPONENT_PATH (colon-separated; folders in that order, bundles in name order), then every bundle
// registered with oru_component_register_bundle, in registration order. A bundle's Contents/Info.plist
// names its executable (CFBundleExecutable; the file is Contents/x86_64-linux/<name>.so, the name given
// with or without ".so") and lists its components under AudioComponents: type, subtype and manufacturer
// as four-character strings, name, version integer, factoryFunction, and the optional sandboxSafe
// boolean (kAudioComponentFlag_SandboxSafe). A bundle without a readable property list or executable, or
// an entry without valid codes and a factory, is skipped. The scan runs on first use; the executable is
// loaded (and never unloaded) when its first instance is made.
//
// Any thread: the loader's state is behind one lock, which is not held while a component's factory, Open
// or Close runs. None of these calls belongs on the render thread. Component handles stay valid for the
// life of the process.
#pragma once

#include <AudioToolbox/AudioToolbox.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueAudioComponent* AudioComponent;

// What a bundle's factoryFunction is: it returns a new plug-in interface record for the description
// (owned by the component: its Close frees it), or NULL when it cannot.
typedef AudioComponentPlugInInterface* (*AudioComponentFactoryFunction)(const AudioComponentDescription* inDesc);

enum {
  kAudioComponentFlag_SandboxSafe = 2,
};

// An instance's executable could not be loaded, or lacks its factory.
enum { kAudioUnitErr_InvalidFile = -10871 };

// The next component after inComponent (NULL: the first) that inDesc matches: a zero type, subtype or
// manufacturer matches any; flags match where componentFlagsMask has bits set. A NULL inDesc matches
// every component. NULL when there is none.
CF_EXPORT AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc);
// How many components inDesc matches, by the same rules.
CF_EXPORT UInt32 AudioComponentCount(const AudioComponentDescription* inDesc);

// The component's type, subtype, manufacturer and flags (mask 0).
CF_EXPORT OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc);
// The entry's name; the caller releases it.
CF_EXPORT OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName);
CF_EXPORT OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion);

// Loads the executable if needed, calls the factory with the component's description and opens the
// record it returns with a new instance. Failures: kAudio_ParamError for NULL arguments (then *outInstance
// is NULL), kAudioUnitErr_InvalidFile when the executable does not load, lacks the factory, or the factory's
// record has no Open or Close, kAudio_MemFullError when the factory returns NULL, or Open's own status (the
// record is then closed, as the component expects after a failed Open).
CF_EXPORT OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance);
// Closes the instance through its record's Close and frees it. badComponentInstance for an instance this
// loader did not make or has already disposed.
CF_EXPORT OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance);
// The component an instance was made from; NULL for one this loader did not make.
CF_EXPORT AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance);

// Our own calls ---------------------------------------------------------------------------------------------
// Adds one bundle to discovery (a host's --component option): noErr when it holds at least one usable
// component (adding the same bundle again changes nothing), kAudio_ParamError for a NULL path,
// kAudioUnitErr_InvalidFile for a folder that is not a usable bundle (then it is not remembered).
CF_EXPORT OSStatus oru_component_register_bundle(const char* path);
// Scans again on next use, reading ORU_COMPONENT_PATH anew; registered bundles are kept. Handles found
// earlier stay valid (and their instances keep working) but are no longer found.
CF_EXPORT void oru_component_rescan(void);
// As oru_component_rescan, and forgets the registered bundles. For tests.
CF_EXPORT void oru_component_reset(void);

#ifdef __cplusplus
}
#endif
