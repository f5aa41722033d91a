// The host view without a window: its frame follows the panel's scale and drawer, it polls once when
// made, forwards events in view points, calls onClose when it goes; and the factory a host finds through
// the instance's view-factory property makes one from the built bundle.
#include "TestInstance.h"

#include <HostView.h>
#include <PanelBuilder.h>
#include <PanelController.h>
#include <PanelInstance.h>
#include <PanelViewFactory.h>
#include <rack/Rack.h>

#include <Product.h>

#include <AppKit/Bitmap.h>
#include <AppKit/ClassRegistry.h>
#include <AppKit/GraphicsContext.h>
#include <AppKit/UserDefaults.h>
#include <AudioToolbox/AudioUnitProperties.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace {

using oru::ui::Control;
using oru::ui::HostView;
using oru::ui::PanelController;
using oru::ui::PanelInstance;
namespace rack = oru::ui::rack;

// Names the test panels' entries in the defaults, so they stay apart from those under "sorvanta"
// that the factory test at the end sets.
constexpr const char* kKey = "viewtest";

appkit::UserDefaults& defaults() { return appkit::UserDefaults::standard(); }
// Builds the full defaults key, for example "TORLAV.viewtest.uiScale".
std::string storedKey(const char* key, const char* name) { return std::string("TORLAV.") + key + "." + name; }
// storedKey spells the prefix out, so a changed product prefix stops the build here instead of
// leaving the tests to set keys that the panel doesn't read.
static_assert(std::string_view(contract::kProduct.defaultsPrefix) == "TORLAV.", "the keys hosts have stored");

class HostViewTest : public ::testing::Test {
 protected:
  // The standard defaults are shared by all tests in the process; a scale or drawer state left
  // behind would change the frame of the next view made with kKey.
  void TearDown() override {
    defaults().removeObject(storedKey(kKey, "uiScale"));
    defaults().removeObject(storedKey(kKey, "drawerOpen"));
  }
  // Makes the rack panel, 330 points high with the drawer closed, with no plug-in instance behind
  // it. The scale and drawer are read from the defaults while it is made, so a test has to store
  // them before calling this.
  static std::shared_ptr<HostView> rackView() {
    return HostView::makeView(nullptr, [](std::unique_ptr<PanelInstance> instance) {
      return rack::makePanel(std::move(instance), kKey, 330);
    });
  }
};

struct FrameCase {
  double scale;
  bool drawerOpen;
  appkit::Size frame;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to name a failing case
// instead of dumping its bytes.
void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << "scale " << c.scale << (c.drawerOpen ? ", drawer open" : "");
}

class ViewFrame : public HostViewTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(ViewFrame, IsThePanelAtTheStoredScaleRoundedAwayFromZero) {
  const FrameCase& c = GetParam();
  defaults().setDouble(storedKey(kKey, "uiScale"), c.scale);
  defaults().setBool(storedKey(kKey, "drawerOpen"), c.drawerOpen);
  const auto view = rackView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frame(), (appkit::Rect{{0, 0}, c.frame}));
}

// The open drawer adds 132 points before scaling: (330 + 132) * 1.25 = 577.5, which gives 578. The
// cases 412.5 to 413 and 346.5 to 347 tell rounding away from zero from rounding to even, which
// would give 412 and 346.
INSTANTIATE_TEST_SUITE_P(Scales, ViewFrame,
                         ::testing::Values(FrameCase{1, false, {960, 330}}, FrameCase{1.25, false, {1200, 413}},
                                           FrameCase{1.25, true, {1200, 578}}, FrameCase{0.75, false, {720, 248}},
                                           FrameCase{0.75, true, {720, 347}}, FrameCase{2, true, {1920, 924}}));

TEST_F(HostViewTest, ResizesWithTheScaleAndTheDrawerWhileItExists) {
  defaults().setDouble(storedKey(kKey, "uiScale"), 1.25);
  auto view = rackView();
  ASSERT_TRUE(view);
  PanelController& pc = *view->controller();
  // Cleared first, so that the check below can only pass if toggling the drawer marks the view.
  view->setNeedsDisplay(false);
  pc.toggleDrawer();
  EXPECT_EQ(view->frame().size, (appkit::Size{1200, 578}));
  EXPECT_TRUE(view->needsDisplay());
  // The scale is a plain field, so the resize hook is called by hand; 960 * 1.5 = 1440 and 462 *
  // 1.5 = 693.
  pc.scale = 1.5;
  pc.onResize();
  EXPECT_EQ(view->frame().size, (appkit::Size{1440, 693}));

  // A copy of the hook, because pc must not be touched once the view has been reset.
  const std::function<void()> resize = pc.onResize;
  view.reset();
  resize();  // the view is gone: nothing happens
}

TEST_F(HostViewTest, PollsOnceAndKnowsItselfAsThePanelsView) {
  int polls = 0;
  const auto view = HostView::makeView(nullptr, [&](std::unique_ptr<PanelInstance> instance) {
    auto pc = rack::makePanel(std::move(instance), kKey, 330);
    // The comma expression counts the poll and then returns false.
    pc->onPoll = [&](PanelController&) { return ++polls, false; };
    return pc;
  });
  ASSERT_TRUE(view);
  EXPECT_EQ(polls, 1);
  // The controller refers back to its view weakly, so the reference has to be locked before
  // comparing.
  EXPECT_EQ(view->controller()->view.lock(), view);
  EXPECT_TRUE(view->isOpaque());
  EXPECT_TRUE(view->isFlipped());
  EXPECT_TRUE(view->acceptsFirstMouse());
}

// A host drawing the view into a bitmap (a snapshot) gets the static layer at the bitmap's resolution.
TEST_F(HostViewTest, OutsideAWindowTheStaticLayerFollowsTheBitmapsScale) {
  const auto view = HostView::makeView(nullptr, [](std::unique_ptr<PanelInstance> instance) {
    auto pc = rack::makePanel(std::move(instance), kKey, 330);
    // An empty hook is enough: the test looks at the size of the static image, not at its content.
    pc->drawStatic = [](PanelController&) {};
    return pc;
  });
  ASSERT_TRUE(view);
  for (const double scale : {1.0, 3.0}) {
    appkit::Bitmap picture(static_cast<int>(960 * scale), static_cast<int>(330 * scale));
    // The size in points stays 960 by 330 while the pixels grow, so 2880 pixels across 960 points
    // make a scale of 3.
    picture.setSize({960, 330});
    const std::unique_ptr<appkit::GraphicsContext> context = picture.makeContext();
    // Makes the bitmap's context the current one for drawRect. It is declared after the context,
    // so it ends before the context is destroyed.
    const appkit::CurrentContextScope current(context.get());
    view->drawRect(view->bounds());
    const PanelController& pc = *view->controller();
    // The same view draws in both passes, so the second must replace the layer made at scale 1
    // with one 2880 pixels wide.
    EXPECT_EQ(pc.staticBacking, scale);
    ASSERT_TRUE(pc.staticImage);
    EXPECT_EQ(pc.staticImage->pixelsWide(), static_cast<int>(960 * scale));
  }
}

// Three ways to have no panel: an empty builder, a builder that returns null and one that throws.
// The factory must turn the exception into a null view, not pass it on to the host.
TEST_F(HostViewTest, MakesNoViewWithoutAPanel) {
  EXPECT_FALSE(HostView::makeView(nullptr, {}));
  EXPECT_FALSE(HostView::makeView(nullptr, [](std::unique_ptr<PanelInstance>) { return nullptr; }));
  // The return type is spelled out because a body that only throws would be deduced as void.
  oru::ui::PanelViewFactory throwing("test", [](std::unique_ptr<PanelInstance>) -> std::unique_ptr<PanelController> {
    throw std::runtime_error("no panel");
  });
  EXPECT_FALSE(throwing.uiViewForAudioUnit(nullptr, {}));
}

// A view on one knob (a 0 .. 100 range around (100, 100), radius 20) at UI scale 1.25.
class ViewEvents : public HostViewTest {
 protected:
  void SetUp() override {
    view = HostView::makeView(nullptr, [](std::unique_ptr<PanelInstance> instance) {
      auto pc = std::make_unique<PanelController>(std::move(instance), appkit::Size{300, 200}, kKey);
      // Set directly on the controller, so these tests don't depend on a stored scale.
      pc->scale = 1.25;
      Control knob;
      knob.x = 100;
      knob.y = 100;
      knob.size = 20;
      knob.minValue = 0;
      knob.maxValue = 100;
      knob.defaultValue = 40;
      pc->controls.push_back(knob);
      return pc;
    });
    ASSERT_TRUE(view);
  }
  float value() const { return view->controller()->controls[0].value; }
  // Takes panel points and gives view points, as the host would send them: (100, 100) becomes
  // (125, 125).
  static appkit::MouseEvent at(double x, double y, int clicks = 1, bool shift = false) {
    return {{x * 1.25, y * 1.25}, clicks, shift};
  }

  std::shared_ptr<HostView> view;
};

TEST_F(ViewEvents, PressDragAndReleaseMoveTheKnobAndMarkTheView) {
  view->setNeedsDisplay(false);
  view->mouseDown(at(100, 100));
  EXPECT_TRUE(view->needsDisplay());
  view->setNeedsDisplay(false);
  view->mouseDragged(at(100, 100 - 36));  // 36 of 180 points: a fifth of the range
  EXPECT_TRUE(view->needsDisplay());
  EXPECT_FLOAT_EQ(value(), 20);
  // The fine drag is measured from the press, not from the last drag: 196 / 1600 * 100 = 12.25, so
  // the value falls from 20 although the pointer went further up.
  view->mouseDragged(at(100, 100 - 196, 1, true));  // fine: 196 of 1600 points from the press
  EXPECT_FLOAT_EQ(value(), 12.25f);
  view->setNeedsDisplay(false);
  view->mouseUp(at(100, 0));
  EXPECT_TRUE(view->needsDisplay());
  EXPECT_EQ(view->controller()->activeControl, -1);

  // The reset to the default of 40 happens on the press, before the button is released.
  view->mouseDown(at(100, 100, 2));
  EXPECT_FLOAT_EQ(value(), 40) << "a double click resets";
  view->mouseUp(at(100, 100, 2));
}

TEST_F(ViewEvents, PreciseWheelDeltasCountATenth) {
  view->setNeedsDisplay(false);
  // The wheel events give view points directly, 125 being 100 * 1.25. One and a half lines of 150
  // for the full range add 1.
  view->scrollWheel({{125, 125}, 0, 1.5, false, false});  // one and a half lines
  EXPECT_TRUE(view->needsDisplay());
  EXPECT_NEAR(value(), 1.5 / 150 * 100, 1e-4);
  // The steps add up: 15 precise points count as 1.5 lines and bring the value to 2, then the same
  // with Shift adds only 0.1.
  view->scrollWheel({{125, 125}, 0, 15, true, false});  // 15 points: the same again
  EXPECT_NEAR(value(), 3.0 / 150 * 100, 1e-4);
  view->scrollWheel({{125, 125}, 0, 15, true, true});  // with Shift: fine
  EXPECT_NEAR(value(), 3.0 / 150 * 100 + 1.5 / 1500 * 100, 1e-4);
}

TEST_F(HostViewTest, GoingAwayCallsOnCloseOnce) {
  // Declared before the view, so the counter is still alive when the hook runs during the view's
  // destruction.
  int closes = 0;
  auto view = rackView();
  ASSERT_TRUE(view);
  view->controller()->onClose = [&] { ++closes; };
  view.reset();
  EXPECT_EQ(closes, 1);
}

// The host's way in: the class named by the instance's view-factory property, made from the registry the
// plug-in's executable filled when it was loaded.
TEST_F(HostViewTest, FactoryNamedByTheInstanceMakesThePanelViewAtTheStoredScale) {
  oru::test::TestInstance instance;
  ASSERT_NE(instance.unit(), nullptr);
  AudioUnitCocoaViewInfo info{};
  UInt32 size = sizeof info;
  ASSERT_EQ(AudioUnitGetProperty(instance.unit(), kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size),
            noErr);
  const oru::CFRef<CFURLRef> bundle(info.mCocoaAUViewBundleLocation);
  const oru::CFRef<CFStringRef> className(info.mCocoaAUViewClass[0]);
  // The pointer leads into className's own storage, so className must outlive name. The call may
  // return null when the string has no direct UTF-8 form, hence the check.
  const char* name = CFStringGetCStringPtr(className.get(), kCFStringEncodingUTF8);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, contract::kProduct.viewFactoryClass);
  // The literal is checked besides the product constant, so a change to that constant alone can't
  // pass unnoticed.
  EXPECT_STREQ(name, "SORVANTA_ViewFactory_20261111230853") << "the class name hosts know";

  const std::unique_ptr<appkit::ViewFactory> factory = appkit::makeViewFactory(name);
  ASSERT_TRUE(factory) << "registered by the plug-in's executable";
  EXPECT_EQ(factory->interfaceVersion(), 0u);
  EXPECT_EQ(factory->description(), "TORLAV VIVEV");

  // The factory's panel stores under "sorvanta", not kKey, and both values must be there before
  // the view is made.
  defaults().setDouble(storedKey("sorvanta", "uiScale"), 1.25);
  defaults().setBool(storedKey("sorvanta", "drawerOpen"), false);
  std::shared_ptr<appkit::View> view = factory->uiViewForAudioUnit(instance.unit(), {100, 100});
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frame().size, (appkit::Size{1200, 413})) << "the preferred size is ignored";
  EXPECT_TRUE(view->isOpaque());
  view.reset();
  // TearDown removes only the entries under kKey, so these are removed here.
  defaults().removeObject(storedKey("sorvanta", "uiScale"));
  defaults().removeObject(storedKey("sorvanta", "drawerOpen"));
}

}  // namespace
