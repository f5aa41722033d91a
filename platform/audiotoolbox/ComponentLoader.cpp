// The component loader: discovery of bundles, matching descriptions, and opening and closing instances.
// One lock guards the loader's state; it is never held while a component's factory, Open or Close runs,
// so a component may call the loader (or any host call) from them.
#include "ComponentBundle.h"

#include <AudioToolbox/AudioComponent.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using oru::components::BundleInfo;
using oru::components::ComponentEntry;

namespace oru::components {

// One executable, loaded when its first instance is made and never unloaded: instances and the threads
// or callbacks they leave behind may outlive any handle the host holds.
struct Library {
  explicit Library(std::string file) : path(std::move(file)) {}
  const std::string path;
  void* handle = nullptr;  // guarded by the loader's lock
};

}  // namespace oru::components

using oru::components::Library;

struct OpaqueAudioComponent {
  ComponentEntry entry;
  std::string bundle;  // the bundle's canonical path
  Library* library;    // owned by the loader
};

namespace {

struct Loader {
  std::mutex lock;
  bool scanned = false;
  std::vector<std::string> registered;  // canonical bundle paths, in registration order
  std::vector<AudioComponent> found;    // what discovery finds now, in order
  // Every component ever read: a handle stays valid after a rescan drops it from found.
  std::vector<std::unique_ptr<OpaqueAudioComponent>> all;
  std::map<std::string, std::unique_ptr<Library>> libraries;  // by executable path
  std::unordered_map<AudioComponentInstance, AudioComponent> instances;  // open instances made here
  std::map<std::string, oru::CFRef<CFDictionaryRef>> infos;  // each bundle's Info.plist as last read
  std::vector<oru::components::LoadedBundle> loaded;         // in load order
};

// Never destroyed: instances may be disposed while the process shuts down.
Loader& loader() {
  static auto* instance = new Loader;
  return *instance;
}

std::string canonicalPath(const fs::path& path) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  return (error ? path : resolved).lexically_normal().string();
}

bool sameEntry(const ComponentEntry& a, const ComponentEntry& b) {
  return std::memcmp(&a.description, &b.description, sizeof a.description) == 0 && a.version == b.version &&
         a.factoryName == b.factoryName && CFEqual(a.name.get(), b.name.get());
}

// The component for this entry of this bundle: the one read before when nothing changed, so that handles
// survive a rescan of an unchanged bundle.
AudioComponent intern(Loader& l, const std::string& bundle, const std::string& executable, ComponentEntry entry) {
  for (const auto& c : l.all) {
    if (c->bundle == bundle && c->library->path == executable && sameEntry(c->entry, entry)) return c.get();
  }
  auto& library = l.libraries[executable];
  if (!library) library = std::make_unique<Library>(executable);
  l.all.push_back(std::make_unique<OpaqueAudioComponent>(OpaqueAudioComponent{std::move(entry), bundle, library.get()}));
  return l.all.back().get();
}

bool isFound(const Loader& l, const std::string& bundle) {
  return std::any_of(l.found.begin(), l.found.end(), [&](AudioComponent c) { return c->bundle == bundle; });
}

// Adds the bundle's components to what discovery finds, once per bundle. False when it is not usable.
bool addBundle(Loader& l, const std::string& bundle) {
  if (isFound(l, bundle)) return true;
  std::optional<BundleInfo> info = oru::components::readBundle(bundle);
  if (!info) return false;
  l.infos[bundle] = info->info;
  const std::string executable = canonicalPath(info->executable);
  for (ComponentEntry& entry : info->entries) l.found.push_back(intern(l, bundle, executable, std::move(entry)));
  return true;
}

std::vector<std::string> searchFolders() {
  std::vector<std::string> folders;
  const char* variable = std::getenv("ORU_COMPONENT_PATH");
  if (!variable) return folders;
  const std::string_view text = variable;
  for (size_t start = 0;;) {
    const size_t colon = text.find(':', start);
    if (colon != start && start < text.size()) folders.emplace_back(text.substr(start, colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return folders;
}

// Every *.component folder of each ORU_COMPONENT_PATH folder, in name order, then the registered bundles.
void scanIfNeeded(Loader& l) {
  if (l.scanned) return;
  l.found.clear();
  for (const std::string& folder : searchFolders()) {
    std::vector<fs::path> bundles;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code typeError;
      if (it->path().extension() == ".component" && it->is_directory(typeError)) bundles.push_back(it->path());
    }
    std::sort(bundles.begin(), bundles.end());
    for (const fs::path& bundle : bundles) addBundle(l, canonicalPath(bundle));
  }
  for (const std::string& bundle : l.registered) addBundle(l, bundle);
  l.scanned = true;
}

bool matches(const AudioComponentDescription& c, const AudioComponentDescription* d) {
  if (!d) return true;
  if (d->componentType != 0 && d->componentType != c.componentType) return false;
  if (d->componentSubType != 0 && d->componentSubType != c.componentSubType) return false;
  if (d->componentManufacturer != 0 && d->componentManufacturer != c.componentManufacturer) return false;
  return (c.componentFlags & d->componentFlagsMask) == (d->componentFlags & d->componentFlagsMask);
}

// The component's factory, loading its executable first when needed; null when either fails.
AudioComponentFactoryFunction factoryOf(Loader& l, AudioComponent component) {
  Library& library = *component->library;
  if (!library.handle) {
    library.handle = dlopen(library.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto info = l.infos.find(component->bundle);
    if (library.handle && info != l.infos.end()) l.loaded.push_back({component->bundle, library.path, info->second});
  }
  if (!library.handle) return nullptr;
  void* symbol = dlsym(library.handle, component->entry.factoryName.c_str());
  return reinterpret_cast<AudioComponentFactoryFunction>(symbol);
}

}  // namespace

AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc) {
  try {
    Loader& l = loader();
    const std::lock_guard<std::mutex> guard(l.lock);
    scanIfNeeded(l);
    auto it = l.found.begin();
    if (inComponent) {
      it = std::find(l.found.begin(), l.found.end(), inComponent);
      if (it == l.found.end()) return nullptr;  // not found now: there is no next
      ++it;
    }
    for (; it != l.found.end(); ++it) {
      if (matches((*it)->entry.description, inDesc)) return *it;
    }
  } catch (...) {
  }
  return nullptr;
}

UInt32 AudioComponentCount(const AudioComponentDescription* inDesc) {
  try {
    Loader& l = loader();
    const std::lock_guard<std::mutex> guard(l.lock);
    scanIfNeeded(l);
    return static_cast<UInt32>(std::count_if(l.found.begin(), l.found.end(), [&](AudioComponent c) {
      return matches(c->entry.description, inDesc);
    }));
  } catch (...) {
    return 0;
  }
}

OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc) {
  if (!inComponent || !outDesc) return kAudio_ParamError;
  *outDesc = inComponent->entry.description;
  return noErr;
}

OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName) {
  if (!inComponent || !outName) return kAudio_ParamError;
  *outName = static_cast<CFStringRef>(CFRetain(inComponent->entry.name.get()));
  return noErr;
}

OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion) {
  if (!inComponent || !outVersion) return kAudio_ParamError;
  *outVersion = inComponent->entry.version;
  return noErr;
}

OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance) {
  if (!outInstance) return kAudio_ParamError;
  *outInstance = nullptr;
  if (!inComponent) return kAudio_ParamError;
  Loader& l = loader();
  try {
    AudioComponentFactoryFunction factory = nullptr;
    {
      const std::lock_guard<std::mutex> guard(l.lock);
      factory = factoryOf(l, inComponent);
    }
    if (!factory) return kAudioUnitErr_InvalidFile;

    auto record = std::make_unique<ComponentInstanceRecord>();
    AudioComponentPlugInInterface* plugIn = factory(&inComponent->entry.description);
    if (!plugIn) return kAudio_MemFullError;
    if (!plugIn->Open || !plugIn->Close) return kAudioUnitErr_InvalidFile;  // cannot even be freed
    record->plugIn = plugIn;
    AudioComponentInstance instance = record.get();
    {
      // Known before Open, so that the component may ask for its component while it opens.
      const std::lock_guard<std::mutex> guard(l.lock);
      l.instances.emplace(instance, inComponent);
    }
    const OSStatus status = plugIn->Open(plugIn, instance);
    if (status != noErr) {
      {
        const std::lock_guard<std::mutex> guard(l.lock);
        l.instances.erase(instance);
      }
      plugIn->Close(plugIn);  // frees the record the factory made
      return status;
    }
    *outInstance = record.release();
    return noErr;
  } catch (...) {
    return kAudio_MemFullError;
  }
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance) {
  if (!inInstance) return kAudio_ParamError;
  {
    Loader& l = loader();
    const std::lock_guard<std::mutex> guard(l.lock);
    if (l.instances.erase(inInstance) == 0) return badComponentInstance;
  }
  const std::unique_ptr<ComponentInstanceRecord> record(inInstance);
  AudioComponentPlugInInterface* plugIn = record->plugIn;
  record->plugIn = nullptr;
  return plugIn->Close(plugIn);
}

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance) {
  Loader& l = loader();
  const std::lock_guard<std::mutex> guard(l.lock);
  const auto found = l.instances.find(inInstance);
  return found == l.instances.end() ? nullptr : found->second;
}

std::vector<oru::components::LoadedBundle> oru::components::loadedBundles() {
  Loader& l = loader();
  const std::lock_guard<std::mutex> guard(l.lock);
  return l.loaded;
}

OSStatus oru_component_register_bundle(const char* path) {
  if (!path) return kAudio_ParamError;
  try {
    const std::string bundle = canonicalPath(path);
    Loader& l = loader();
    const std::lock_guard<std::mutex> guard(l.lock);
    scanIfNeeded(l);
    if (!addBundle(l, bundle)) return kAudioUnitErr_InvalidFile;
    if (std::find(l.registered.begin(), l.registered.end(), bundle) == l.registered.end()) {
      l.registered.push_back(bundle);
    }
    return noErr;
  } catch (...) {
    return kAudio_MemFullError;
  }
}

void oru_component_rescan(void) {
  Loader& l = loader();
  const std::lock_guard<std::mutex> guard(l.lock);
  l.scanned = false;
}

void oru_component_reset(void) {
  Loader& l = loader();
  const std::lock_guard<std::mutex> guard(l.lock);
  l.registered.clear();
  l.scanned = false;
}
