// Bundle information against two copies of a test component in the build tree: the first loaded through
// the component loader as a host does, the second opened directly with the dynamic loader. Loading each
// runs its registration of the same view-factory class name.
#include "TempFolder.h"

#include <AppKit/Bundle.h>
#include <AppKit/ClassRegistry.h>
#include <AppKit/UserDefaults.h>
#include <AudioToolbox/AudioComponent.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* kFirstId = "org.oru.test.foundation.first";
constexpr const char* kSecondId = "org.oru.test.foundation.second";

fs::path canonical(const char* path) { return fs::weakly_canonical(path); }

constexpr OSType code(const char (&text)[5]) {
  return (OSType(static_cast<unsigned char>(text[0])) << 24) | (OSType(static_cast<unsigned char>(text[1])) << 16) |
         (OSType(static_cast<unsigned char>(text[2])) << 8) | OSType(static_cast<unsigned char>(text[3]));
}

// Opens an instance of the first bundle's component through the loader, which loads its executable.
class LoadedBundle : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(oru_component_register_bundle(ORU_FOUNDATION_FIRST_BUNDLE), noErr);
    AudioComponentDescription description{code("aufx"), code("fnd1"), code("OruF"), 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &description);
    ASSERT_NE(component, nullptr);
    ASSERT_EQ(AudioComponentInstanceNew(component, &instance), noErr);
    first = dlopen(ORU_FOUNDATION_FIRST_EXECUTABLE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(first, nullptr) << "the loader did not load the executable";
  }
  void TearDown() override {
    if (instance) AudioComponentInstanceDispose(instance);
    if (first) dlclose(first);  // only the reference this test took
  }

  template <typename T>
  T symbol(void* library, const char* name) {
    return reinterpret_cast<T>(dlsym(library, name));
  }

  AudioComponentInstance instance = nullptr;
  void* first = nullptr;
};

TEST(Bundle, NoBundleIsLoadedBeforeAComponentIs) {
  EXPECT_FALSE(appkit::Bundle::withIdentifier(kFirstId));
  // The test program is no bundle's executable.
  EXPECT_FALSE(appkit::Bundle::containing(reinterpret_cast<const void*>(&canonical)));
  EXPECT_FALSE(appkit::imagePathOf(nullptr));
}

TEST_F(LoadedBundle, IsFoundByIdentifierWithItsInfoAndFolders) {
  const auto bundle = appkit::Bundle::withIdentifier(kFirstId);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->path(), canonical(ORU_FOUNDATION_FIRST_BUNDLE));
  EXPECT_EQ(bundle->resourcesPath(), canonical(ORU_FOUNDATION_FIRST_BUNDLE) / "Contents" / "Resources");
  EXPECT_EQ(bundle->infoString("CFBundleShortVersionString"), "1.2.3");
  EXPECT_EQ(bundle->infoString("CFBundleIdentifier"), kFirstId);

  const oru::CFRef<CFTypeRef> components = bundle->infoValue("AudioComponents");
  ASSERT_TRUE(components);
  EXPECT_EQ(CFGetTypeID(components.get()), CFArrayGetTypeID());
  EXPECT_FALSE(bundle->infoString("AudioComponents")) << "an array is not a string";
  EXPECT_FALSE(bundle->infoValue("NoSuchKey"));
  EXPECT_FALSE(bundle->infoValue("\xff"));

  EXPECT_FALSE(appkit::Bundle::withIdentifier("org.oru.test.foundation"));
  EXPECT_FALSE(appkit::Bundle::withIdentifier(kSecondId)) << "its executable was never loaded by the loader";
}

TEST_F(LoadedBundle, AnAddressInItsCodeLeadsToIt) {
  const auto anchor = symbol<const void*>(first, "FoundationUnitAnchor");
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(fs::weakly_canonical(appkit::imagePathOf(anchor).value()), canonical(ORU_FOUNDATION_FIRST_EXECUTABLE));
  const auto bundle = appkit::Bundle::containing(anchor);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->path(), canonical(ORU_FOUNDATION_FIRST_BUNDLE));
  EXPECT_EQ(bundle->infoString("CFBundleIdentifier"), kFirstId);
}

// One set of defaults per process, whoever asks: the platform is one shared library.
TEST_F(LoadedBundle, ComponentSeesTheProcessDefaults) {
  const auto defaults = symbol<const appkit::UserDefaults* (*)()>(first, "FoundationUnitDefaults");
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults(), &appkit::UserDefaults::standard());
}

TEST_F(LoadedBundle, LoadingRegistersItsViewFactoryClass) {
  const auto maker = symbol<appkit::ViewFactoryMaker (*)()>(first, "FoundationUnitMaker");
  ASSERT_NE(maker, nullptr);
  EXPECT_EQ(appkit::viewFactoryClass(FOUNDATION_UNIT_CLASS), maker());
  const auto factory = appkit::makeViewFactory(FOUNDATION_UNIT_CLASS);
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->description(), "FOUNDATION UNIT");
}

// A second bundle shipping the same class name: its registration is refused, its factory is not the one
// hosts get, and a bundle whose executable was loaded without the loader is still found from its code.
TEST_F(LoadedBundle, SecondBundleWithTheSameClassNameDoesNotTakeOver) {
  void* second = dlopen(ORU_FOUNDATION_SECOND_EXECUTABLE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(second, nullptr) << dlerror();
  const auto registered = symbol<bool (*)()>(second, "FoundationUnitRegistered");
  const auto firstRegistered = symbol<bool (*)()>(first, "FoundationUnitRegistered");
  ASSERT_TRUE(registered && firstRegistered);
  EXPECT_TRUE(firstRegistered());
  EXPECT_FALSE(registered());

  const auto maker = appkit::viewFactoryClass(FOUNDATION_UNIT_CLASS);
  ASSERT_NE(maker, nullptr);
  const auto owner = appkit::Bundle::containing(reinterpret_cast<const void*>(maker));
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->path(), canonical(ORU_FOUNDATION_FIRST_BUNDLE));

  const auto loose = appkit::Bundle::containing(symbol<const void*>(second, "FoundationUnitAnchor"));
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->path(), canonical(ORU_FOUNDATION_SECOND_BUNDLE));
  EXPECT_EQ(loose->infoString("CFBundleIdentifier"), kSecondId);
  dlclose(second);
}

TEST(Bundle, AtPathNeedsAnInfoDictionary) {
  oru::test::TempFolder temp;
  fs::create_directories(temp / "Empty.component" / "Contents");
  fs::create_directories(temp / "Array.component" / "Contents");
  std::ofstream(temp / "Array.component" / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
  EXPECT_FALSE(appkit::Bundle::atPath(temp / "Empty.component"));
  EXPECT_FALSE(appkit::Bundle::atPath(temp / "Array.component"));
  EXPECT_FALSE(appkit::Bundle::atPath(temp / "Missing.component"));

  const auto unloaded = appkit::Bundle::atPath(ORU_FOUNDATION_SECOND_BUNDLE);
  ASSERT_TRUE(unloaded);
  EXPECT_EQ(unloaded->infoString("CFBundleShortVersionString"), "1.2.3");
}

}  // namespace
