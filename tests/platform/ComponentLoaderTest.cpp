// The component loader against bundles laid out in the build tree: discovery along ORU_COMPONENT_PATH and
// registered bundles, matching, the entry's description, name and version, instances that reach the test
// executable's methods and are closed again, and bundles that are broken in each way a host meets.
#include <AudioToolbox/AudioComponent.h>
#include <oru/CFRef.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr OSType code(const char (&text)[5]) {
  return (OSType(static_cast<unsigned char>(text[0])) << 24) | (OSType(static_cast<unsigned char>(text[1])) << 16) |
         (OSType(static_cast<unsigned char>(text[2])) << 8) | OSType(static_cast<unsigned char>(text[3]));
}

std::string text(OSType value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// The subtypes of every component desc matches, in the order FindNext walks them.
std::vector<std::string> subtypesFound(const AudioComponentDescription* desc) {
  std::vector<std::string> found;
  for (AudioComponent c = AudioComponentFindNext(nullptr, desc); c; c = AudioComponentFindNext(c, desc)) {
    AudioComponentDescription d{};
    EXPECT_EQ(AudioComponentGetDescription(c, &d), noErr);
    found.push_back(text(d.componentSubType));
    if (found.size() > 100) break;  // a walk that never ends
  }
  return found;
}

using Names = std::vector<std::string>;

// A counter the test executable exports, once the loader has loaded it.
std::atomic<int>* testUnitCounter(const char* name) {
  void* handle = dlopen(ORU_TEST_UNIT_EXECUTABLE, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return nullptr;
  auto* counter = static_cast<std::atomic<int>*>(dlsym(handle, name));
  dlclose(handle);  // drops only the reference this lookup took
  return counter;
}

constexpr AudioUnitPropertyID kDescriptionProperty = 64001;  // served by the test executable
constexpr AudioUnitPropertyID kInstanceProperty = 64002;

class ComponentLoader : public testing::Test {
 protected:
  void SetUp() override {
    usePath(ORU_TEST_COMPONENTS ":" ORU_TEST_COMPONENTS "/nonexistent::");
    oru_component_reset();
  }
  void TearDown() override { oru_component_reset(); }

  static void usePath(const char* path) {
    setenv("ORU_COMPONENT_PATH", path, 1);
    oru_component_rescan();
  }
  static AudioComponent find(const char (&subtype)[5]) {
    const AudioComponentDescription desc{0, code(subtype), 0, 0, 0};
    return AudioComponentFindNext(nullptr, &desc);
  }
};

TEST_F(ComponentLoader, MatchingTreatsZeroAsAnyAndMasksFlags) {
  const OSType aufx = kAudioUnitType_Effect;
  const UInt32 safe = kAudioComponentFlag_SandboxSafe;
  struct Case {
    AudioComponentDescription desc;
    Names found;
  };
  const Case cases[] = {
      {{aufx, code("tsta"), code("Oru1"), 0, 0}, {"tsta"}},
      {{0, 0, 0, 0, 0}, {"tstc", "tsta", "tstb", "tfal", "tstm"}},  // bundles by name, entries in list order
      {{aufx, 0, 0, 0, 0}, {"tstc", "tsta", "tstb", "tstm"}},
      {{0, 0, code("Oru2"), 0, 0}, {"tstm"}},
      {{kAudioUnitType_MusicDevice, 0, code("Oru1"), 0, 0}, {"tfal"}},
      {{aufx, code("tsta"), code("Oru2"), 0, 0}, {}},
      {{0, code("zzzz"), 0, 0, 0}, {}},
      {{0, 0, code("Oru1"), safe, safe}, {"tsta"}},
      {{0, 0, code("Oru1"), 0, safe}, {"tstb", "tfal"}},
      {{0, 0, code("Oru1"), safe, 0}, {"tsta", "tstb", "tfal"}},  // flags without a mask ask nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << text(c.desc.componentType) << "/" << text(c.desc.componentSubType) << "/"
                                    << text(c.desc.componentManufacturer) << " flags " << c.desc.componentFlags
                                    << " mask " << c.desc.componentFlagsMask);
    EXPECT_EQ(subtypesFound(&c.desc), c.found);
    EXPECT_EQ(AudioComponentCount(&c.desc), c.found.size());
  }
  EXPECT_EQ(subtypesFound(nullptr), (Names{"tstc", "tsta", "tstb", "tfal", "tstm"}));
}

TEST_F(ComponentLoader, FindNextContinuesAfterTheComponentGiven) {
  const AudioComponentDescription effects{kAudioUnitType_Effect, 0, code("Oru1"), 0, 0};
  const AudioComponent a = AudioComponentFindNext(nullptr, &effects);
  ASSERT_EQ(a, find("tsta"));
  const AudioComponent b = AudioComponentFindNext(a, &effects);
  ASSERT_EQ(b, find("tstb"));
  EXPECT_EQ(AudioComponentFindNext(b, &effects), nullptr);
  // The walk goes on from a component another description found.
  const AudioComponentDescription any{};
  EXPECT_EQ(AudioComponentFindNext(find("tstb"), &any), find("tfal"));
}

TEST_F(ComponentLoader, ComponentsDescribeThemselvesFromTheirEntries) {
  const AudioComponent a = find("tsta");
  ASSERT_NE(a, nullptr);
  AudioComponentDescription desc{1, 1, 1, 1, 1};
  ASSERT_EQ(AudioComponentGetDescription(a, &desc), noErr);
  EXPECT_EQ(desc.componentType, kAudioUnitType_Effect);
  EXPECT_EQ(desc.componentSubType, code("tsta"));
  EXPECT_EQ(desc.componentManufacturer, code("Oru1"));
  EXPECT_EQ(desc.componentFlags, UInt32{kAudioComponentFlag_SandboxSafe});
  EXPECT_EQ(desc.componentFlagsMask, 0u);

  CFStringRef name = nullptr;
  ASSERT_EQ(AudioComponentCopyName(a, &name), noErr);
  const oru::CFRef<CFStringRef> owned(name);  // Copy: ours to release
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(CFStringGetCStringPtr(name, kCFStringEncodingUTF8), "Test: Unit A");

  UInt32 version = 0;
  ASSERT_EQ(AudioComponentGetVersion(a, &version), noErr);
  EXPECT_EQ(version, 65538u);
  ASSERT_EQ(AudioComponentGetVersion(find("tstb"), &version), noErr);
  EXPECT_EQ(version, 3u);

  EXPECT_EQ(AudioComponentGetDescription(nullptr, &desc), kAudio_ParamError);
  EXPECT_EQ(AudioComponentGetDescription(a, nullptr), kAudio_ParamError);
  EXPECT_EQ(AudioComponentCopyName(nullptr, &name), kAudio_ParamError);
  EXPECT_EQ(AudioComponentCopyName(a, nullptr), kAudio_ParamError);
  EXPECT_EQ(AudioComponentGetVersion(nullptr, &version), kAudio_ParamError);
  EXPECT_EQ(AudioComponentGetVersion(a, nullptr), kAudio_ParamError);
}

TEST_F(ComponentLoader, InstancesReachTheComponentsMethodsAndDisposeCloses) {
  const AudioComponent a = find("tsta");
  ASSERT_NE(a, nullptr);
  AudioComponentInstance first = nullptr;
  AudioComponentInstance second = nullptr;
  ASSERT_EQ(AudioComponentInstanceNew(a, &first), noErr);
  ASSERT_EQ(AudioComponentInstanceNew(a, &second), noErr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(AudioComponentInstanceGetComponent(first), a);
  std::atomic<int>* live = testUnitCounter("TestUnitLiveRecords");
  std::atomic<int>* closes = testUnitCounter("TestUnitCloses");
  ASSERT_NE(live, nullptr);
  ASSERT_NE(closes, nullptr);
  const int livesBefore = *live;
  const int closesBefore = *closes;

  // The factory got the entry's description, Open got the instance.
  AudioComponentDescription given{};
  UInt32 size = sizeof given;
  ASSERT_EQ(AudioUnitGetProperty(first, kDescriptionProperty, 0, 0, &given, &size), noErr);
  EXPECT_EQ(given.componentSubType, code("tsta"));
  EXPECT_EQ(given.componentFlags, UInt32{kAudioComponentFlag_SandboxSafe});
  AudioComponentInstance opened = nullptr;
  size = sizeof opened;
  ASSERT_EQ(AudioUnitGetProperty(first, kInstanceProperty, 0, 0, &opened, &size), noErr);
  EXPECT_EQ(opened, first);

  EXPECT_EQ(AudioUnitInitialize(first), noErr);
  EXPECT_EQ(AudioUnitSetParameter(first, 2, 0, 0, 0.25f, 0), noErr);
  AudioUnitParameterValue value = -1;
  ASSERT_EQ(AudioUnitGetParameter(first, 2, 0, 0, &value), noErr);
  EXPECT_EQ(value, 0.25f);
  ASSERT_EQ(AudioUnitGetParameter(second, 2, 0, 0, &value), noErr);
  EXPECT_EQ(value, 0.0f);  // instances are separate
  EXPECT_EQ(AudioUnitGetParameter(first, 9, 0, 0, &value), kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(AudioUnitReset(first, 0, 0), badComponentSelector);  // not served by the test executable

  EXPECT_EQ(AudioComponentInstanceDispose(first), noErr);
  EXPECT_EQ(*live, livesBefore - 1);
  EXPECT_EQ(*closes, closesBefore + 1);
  EXPECT_EQ(AudioComponentInstanceGetComponent(first), nullptr);
  EXPECT_EQ(AudioComponentInstanceDispose(first), badComponentInstance);  // only looked up, never touched
  EXPECT_EQ(*closes, closesBefore + 1);
  EXPECT_EQ(AudioComponentInstanceDispose(second), noErr);
  EXPECT_EQ(*live, livesBefore - 2);
}

TEST_F(ComponentLoader, FailedOpenClosesTheRecordAndReturnsItsStatus) {
  AudioComponentInstance warmUp = nullptr;  // loads the executable, so its counters can be read
  ASSERT_EQ(AudioComponentInstanceNew(find("tstb"), &warmUp), noErr);
  std::atomic<int>* live = testUnitCounter("TestUnitLiveRecords");
  ASSERT_NE(live, nullptr);
  const int before = *live;

  AudioComponentInstance instance = warmUp;  // overwritten on failure
  EXPECT_EQ(AudioComponentInstanceNew(find("tfal"), &instance), kAudio_MemFullError);
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(*live, before);  // the factory's record was closed, not leaked
  EXPECT_EQ(AudioComponentInstanceDispose(warmUp), noErr);
}

TEST_F(ComponentLoader, BrokenBundlesAreSkippedOrFailCleanly) {
  // Malformed, NoPlist, NoExecutable and File.component never appear (the full list above); these do,
  // and fail only when an instance is asked for.
  struct Case {
    const char* why;
    const char (&subtype)[5];
  };
  const Case cases[] = {{"factory symbol missing", "tstm"}, {"executable does not load", "tstc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const AudioComponent component = find(c.subtype);
    ASSERT_NE(component, nullptr);
    AudioComponentInstance instance = nullptr;
    EXPECT_EQ(AudioComponentInstanceNew(component, &instance), kAudioUnitErr_InvalidFile);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(AudioComponentInstanceNew(component, &instance), kAudioUnitErr_InvalidFile);  // and again
  }
  EXPECT_EQ(find("tstn"), nullptr);
  for (const char* bundle : {"Malformed.component", "NoPlist.component", "NoExecutable.component",
                             "File.component", "nonexistent.component"}) {
    SCOPED_TRACE(bundle);
    EXPECT_EQ(oru_component_register_bundle((std::string(ORU_TEST_COMPONENTS "/") + bundle).c_str()),
              kAudioUnitErr_InvalidFile);
  }
  EXPECT_EQ(subtypesFound(nullptr).size(), 5u);
}

TEST_F(ComponentLoader, RegisteredBundleIsFoundAfterThePathsOnes) {
  EXPECT_EQ(find("tstx"), nullptr);
  ASSERT_EQ(oru_component_register_bundle(ORU_TEST_EXTRA), noErr);
  EXPECT_EQ(subtypesFound(nullptr), (Names{"tstc", "tsta", "tstb", "tfal", "tstm", "tstx"}));
  // Again, or a bundle the path finds already: no duplicates.
  EXPECT_EQ(oru_component_register_bundle(ORU_TEST_EXTRA "/"), noErr);
  EXPECT_EQ(oru_component_register_bundle(ORU_TEST_COMPONENTS "/TestUnit.component"), noErr);
  EXPECT_EQ(AudioComponentCount(nullptr), 6u);

  // Its executable is named with ".so" in its list; it opens like the others.
  AudioComponentInstance instance = nullptr;
  ASSERT_EQ(AudioComponentInstanceNew(find("tstx"), &instance), noErr);
  EXPECT_EQ(AudioUnitSetParameter(instance, 1, 0, 0, 4.0f, 0), noErr);
  EXPECT_EQ(AudioComponentInstanceDispose(instance), noErr);

  // A rescan rereads the path and keeps registrations, TestUnit's included; a reset forgets them.
  usePath("");
  EXPECT_EQ(subtypesFound(nullptr), (Names{"tstx", "tsta", "tstb", "tfal", "tstm"}));
  oru_component_reset();
  EXPECT_EQ(AudioComponentCount(nullptr), 0u);
  EXPECT_EQ(oru_component_register_bundle(nullptr), kAudio_ParamError);
}

TEST_F(ComponentLoader, RescanKeepsHandlesAndInstancesValid) {
  const AudioComponent a = find("tsta");
  ASSERT_NE(a, nullptr);
  oru_component_rescan();
  EXPECT_EQ(find("tsta"), a);  // an unchanged bundle gives the same handle

  AudioComponentInstance instance = nullptr;
  ASSERT_EQ(AudioComponentInstanceNew(a, &instance), noErr);
  usePath(ORU_TEST_COMPONENTS "/nonexistent");
  EXPECT_EQ(find("tsta"), nullptr);
  EXPECT_EQ(AudioComponentFindNext(a, nullptr), nullptr);  // no longer found: nothing after it
  // The dropped handle still describes itself, and its instance still works and closes.
  AudioComponentDescription desc{};
  EXPECT_EQ(AudioComponentGetDescription(a, &desc), noErr);
  EXPECT_EQ(desc.componentSubType, code("tsta"));
  EXPECT_EQ(AudioComponentInstanceGetComponent(instance), a);
  EXPECT_EQ(AudioUnitInitialize(instance), noErr);
  EXPECT_EQ(AudioComponentInstanceDispose(instance), noErr);
}

TEST_F(ComponentLoader, NullAndForeignArgumentsAreRefused) {
  AudioComponentInstance instance = nullptr;
  EXPECT_EQ(AudioComponentInstanceNew(nullptr, &instance), kAudio_ParamError);
  EXPECT_EQ(AudioComponentInstanceNew(find("tsta"), nullptr), kAudio_ParamError);
  EXPECT_EQ(AudioComponentInstanceDispose(nullptr), kAudio_ParamError);
  ComponentInstanceRecord foreign{nullptr};  // opened by someone else, e.g. a host linking a factory
  EXPECT_EQ(AudioComponentInstanceDispose(&foreign), badComponentInstance);
  EXPECT_EQ(AudioComponentInstanceGetComponent(&foreign), nullptr);
  EXPECT_EQ(AudioComponentInstanceGetComponent(nullptr), nullptr);
}

TEST_F(ComponentLoader, ConcurrentFindOpenAndDisposeStaySound) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        AudioComponentInstance instance = nullptr;
        if (AudioComponentInstanceNew(find(t % 2 ? "tsta" : "tstb"), &instance) != noErr) {
          ++failures;
          continue;
        }
        if (AudioUnitSetParameter(instance, 0, 0, 0, static_cast<float>(i), 0) != noErr) ++failures;
        if (AudioComponentInstanceDispose(instance) != noErr) ++failures;
      }
    });
  }
  std::thread rescanner([] {
    for (int i = 0; i < kRounds; ++i) oru_component_rescan();
  });
  for (std::thread& thread : threads) thread.join();
  rescanner.join();
  EXPECT_EQ(failures, 0);
  std::atomic<int>* live = testUnitCounter("TestUnitLiveRecords");
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(*live, 0);
}

}  // namespace
