// The view-factory class registry in one process: making factories by name, the first registration of a
// name staying, registrations that undo only themselves, and makers that fail.
#include <AppKit/ClassRegistry.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// What the last view request passed on. The count lets a test tell one call from several, or from
// none.
struct Call {
  AudioUnit unit = nullptr;
  appkit::Size size;
  int count = 0;
};
// Shared by all factories in this program, so a test must reset it before counting.
Call gLastCall;

// The number shows up in the description, which tells a test whose maker produced a factory.
template <int Id>
class TestFactory final : public appkit::ViewFactory {
 public:
  unsigned interfaceVersion() const override { return 0; }
  std::string description() const override { return "TEST " + std::to_string(Id); }
  std::shared_ptr<appkit::View> uiViewForAudioUnit(AudioUnit unit, appkit::Size preferredSize) override {
    // The right side is evaluated before the assignment, so the count goes on from its old value.
    gLastCall = {unit, preferredSize, gLastCall.count + 1};
    return nullptr;
  }
};

// Each Id gives a separate function with its own address, so make<1> and make<2> are different
// makers to the registry.
template <int Id>
std::unique_ptr<appkit::ViewFactory> make() {
  return std::make_unique<TestFactory<Id>>();
}

std::unique_ptr<appkit::ViewFactory> makeNothing() { return nullptr; }
std::unique_ptr<appkit::ViewFactory> makeThrowing() { throw std::runtime_error("no factory today"); }

// Goes through the registry by name, so the answer shows which registration is in force at that
// moment, or "(none)" when no factory comes back.
std::string descriptionOf(const char* name) {
  const auto factory = appkit::makeViewFactory(name);
  return factory ? factory->description() : "(none)";
}

TEST(ClassRegistry, RegisteredNameMakesNewFactoriesThatReachTheView) {
  // The registration lasts as long as this object, so the name is gone again when the test ends.
  const appkit::ClassRegistration registration("ORU_Test_Registered", &make<1>);
  ASSERT_TRUE(registration.registered());
  EXPECT_EQ(appkit::viewFactoryClass("ORU_Test_Registered"), &make<1>);

  const auto first = appkit::makeViewFactory("ORU_Test_Registered");
  const auto second = appkit::makeViewFactory("ORU_Test_Registered");
  ASSERT_TRUE(first && second);
  // Both factories are still alive here, so different addresses prove that they are separate
  // objects.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(first->interfaceVersion(), 0u);
  EXPECT_EQ(first->description(), "TEST 1");

  // A made-up handle that is only stored and compared, never dereferenced.
  auto* unit = reinterpret_cast<AudioUnit>(0x1234);
  gLastCall = {};
  EXPECT_EQ(first->uiViewForAudioUnit(unit, {400, 300}), nullptr);
  EXPECT_EQ(gLastCall.count, 1);
  EXPECT_EQ(gLastCall.unit, unit);
  EXPECT_EQ(gLastCall.size, (appkit::Size{400, 300}));
}

TEST(ClassRegistry, UnknownNamesMakeNothing) {
  const appkit::ClassRegistration registration("ORU_Test_Known", &make<1>);
  // An unrelated name, an empty one, one a character short, one a character long and one in
  // another case: only an exact match may find the class.
  for (const char* name : {"ORU_Test_Unknown", "", "ORU_Test_Know", "ORU_Test_Known_", "oru_test_known"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(appkit::viewFactoryClass(name), nullptr);
    EXPECT_EQ(appkit::makeViewFactory(name), nullptr);
  }
}

TEST(ClassRegistry, FirstRegistrationOfANameStays) {
  // Held by pointer so that the test can end this registration midway, while the function is still
  // running.
  auto first = std::make_unique<appkit::ClassRegistration>("ORU_Test_Twice", &make<1>);
  {
    const appkit::ClassRegistration later("ORU_Test_Twice", &make<2>);
    EXPECT_TRUE(first->registered());
    EXPECT_FALSE(later.registered());
    EXPECT_EQ(descriptionOf("ORU_Test_Twice"), "TEST 1");
  }
  EXPECT_EQ(descriptionOf("ORU_Test_Twice"), "TEST 1") << "the refused registration removed the first";
  first.reset();
  // The refused registration was not kept in reserve: once the first is gone the name is free, and
  // make<2> has to be registered anew.
  EXPECT_EQ(descriptionOf("ORU_Test_Twice"), "(none)");

  const appkit::ClassRegistration afterwards("ORU_Test_Twice", &make<2>);
  EXPECT_TRUE(afterwards.registered());
  EXPECT_EQ(descriptionOf("ORU_Test_Twice"), "TEST 2");
}

TEST(ClassRegistry, UnregisteringNeedsTheRegisteredMaker) {
  // Registered by the plain function, with no object to undo it, so the last unregister call is
  // also what cleans up.
  ASSERT_TRUE(appkit::registerViewFactoryClass("ORU_Test_Owned", &make<1>));
  appkit::unregisterViewFactoryClass("ORU_Test_Owned", &make<2>);
  EXPECT_EQ(descriptionOf("ORU_Test_Owned"), "TEST 1");
  appkit::unregisterViewFactoryClass("ORU_Test_Owned", &make<1>);
  EXPECT_EQ(descriptionOf("ORU_Test_Owned"), "(none)");
}

TEST(ClassRegistry, RefusesAnEmptyNameOrNoMaker) {
  EXPECT_FALSE(appkit::registerViewFactoryClass("", &make<1>));
  EXPECT_FALSE(appkit::registerViewFactoryClass("ORU_Test_NoMaker", nullptr));
  EXPECT_EQ(appkit::viewFactoryClass("ORU_Test_NoMaker"), nullptr);
}

TEST(ClassRegistry, MakerThatFailsGivesNoFactory) {
  const appkit::ClassRegistration nothing("ORU_Test_Nothing", &makeNothing);
  // The exception must not reach the caller: a maker that throws looks the same as one that
  // returns null.
  const appkit::ClassRegistration throwing("ORU_Test_Throwing", &makeThrowing);
  EXPECT_EQ(appkit::makeViewFactory("ORU_Test_Nothing"), nullptr);
  EXPECT_EQ(appkit::makeViewFactory("ORU_Test_Throwing"), nullptr);
}

}  // namespace
