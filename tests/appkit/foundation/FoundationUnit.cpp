// A component executable for the Foundation tests. Loading it registers a view-factory class, as the
// product's executable does; it exports an anchor function for the bundle lookups, the address of the
// standard user defaults it sees, and the maker it registers.
#include <AppKit/ClassRegistry.h>
#include <AppKit/UserDefaults.h>
#include <AudioToolbox/AudioComponent.h>

#include <memory>
#include <new>
#include <string>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class UnitViewFactory final : public appkit::ViewFactory {
 public:
  unsigned interfaceVersion() const override { return 0; }
  std::string description() const override { return "FOUNDATION UNIT"; }
  std::shared_ptr<appkit::View> uiViewForAudioUnit(AudioUnit, appkit::Size) override { return nullptr; }
};

std::unique_ptr<appkit::ViewFactory> makeFactory() { return std::make_unique<UnitViewFactory>(); }

const appkit::ClassRegistration gRegistration(FOUNDATION_UNIT_CLASS, &makeFactory);

OSStatus open(void*, AudioComponentInstance) { return noErr; }

OSStatus close(void* self) {
  delete static_cast<AudioComponentPlugInInterface*>(self);
  return noErr;
}

AudioComponentMethod lookup(SInt16) { return nullptr; }

}  // namespace

TEST_EXPORT AudioComponentPlugInInterface* FoundationUnitFactory(const AudioComponentDescription*) {
  return new (std::nothrow) AudioComponentPlugInInterface{open, close, lookup, nullptr};
}

TEST_EXPORT void FoundationUnitAnchor() {}

TEST_EXPORT const appkit::UserDefaults* FoundationUnitDefaults() { return &appkit::UserDefaults::standard(); }

TEST_EXPORT appkit::ViewFactoryMaker FoundationUnitMaker() { return &makeFactory; }

TEST_EXPORT bool FoundationUnitRegistered() { return gRegistration.registered(); }
