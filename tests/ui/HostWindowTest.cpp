// The host view in a real window on an X server (Xvfb; skipped without a display), on a real instance:
// the window takes the view's size at the UI scale and follows the drawer, a drag with the mouse moves a
// knob on the instance, the timer polls and redraws, leaving the window stops the timer and calls
// onClose, a new backing scale re-renders the static layer once, and the header's menu chooses presets.
#include "TestInstance.h"

#include <AudioUnitPanelInstance.h>
#include <HostView.h>
#include <PanelController.h>
#include <Parameters.h>
#include <rack/Rack.h>

// After the panel's headers: Xlib's macros clash with some of their names.
#include "XTestSupport.h"

#include <AppKit/RunLoop.h>
#include <AppKit/Timer.h>
#include <AppKit/UserDefaults.h>
#include <AppKit/Window.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using oru::ui::Control;
using oru::ui::HostView;
using oru::ui::PanelController;
using oru::ui::PanelInstance;
namespace rack = oru::ui::rack;

constexpr const char* kKey = "windowtest";
constexpr appkit::Point kKnob{480, 200};

std::string storedKey(const char* name) { return std::string("TORLAV.") + kKey + "." + name; }

// What the panel's hooks saw.
struct Counts {
  int statics = 0, frames = 0, polls = 0, closes = 0;
};

class HostWindowTest : public appkit::test::XTest, public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(instance.unit(), nullptr);
    scale = GetParam();
    appkit::UserDefaults::standard().setDouble(storedKey("uiScale"), scale);
    appkit::UserDefaults::standard().removeObject(storedKey("drawerOpen"));
    instance.setValue(SorvantaParam::Threshold, -48);

    const auto build = [this](std::unique_ptr<PanelInstance> panelInstance) {
      auto pc = rack::makePanel(std::move(panelInstance), kKey, 330);
      Control knob;
      knob.param = SorvantaParam::Threshold;
      knob.x = kKnob.x;
      knob.y = kKnob.y;
      knob.size = 20;
      knob.minValue = -48;
      knob.maxValue = 0;
      knob.defaultValue = -20;
      pc->controls.push_back(knob);
      pc->drawStatic = [this](PanelController&) { ++counts.statics; };
      pc->drawOverlay = [this](PanelController&) { ++counts.frames; };
      pc->onPoll = [this](PanelController&) { return ++counts.polls, false; };
      pc->onClose = [this] { ++counts.closes; };
      return pc;
    };
    view = HostView::makeView(oru::ui::panelInstanceOf(instance.unit()), build);
    ASSERT_TRUE(view);
    window = appkit::Window::make(view->frame().size, "panel", 1);
    ASSERT_TRUE(window);
    window->setContentView(view);
    window->show();
    ASSERT_TRUE(waitFor([&] { return counts.frames > 0; }));
  }
  void TearDown() override {
    window.reset();
    view.reset();
    appkit::UserDefaults::standard().removeObject(storedKey("uiScale"));
    appkit::UserDefaults::standard().removeObject(storedKey("drawerOpen"));
    XTest::TearDown();
  }

  PanelController& pc() const { return *view->controller(); }
  // xdotool's move to a panel point, in window pixels (backing scale 1).
  std::string at(appkit::Point panel) const {
    return "mousemove --sync --window " + id(*window) + " " + std::to_string(std::lround(panel.x * scale)) + " " +
           std::to_string(std::lround(panel.y * scale));
  }
  appkit::Point centre(const appkit::Rect& r) const { return {r.midX(), r.midY()}; }
  // xdotool's click on the middle of a hot spot. The pointer first goes beside it: a synchronous move
  // to where the pointer already is would wait for ever.
  std::string click(const appkit::Rect& spot) const {
    const appkit::Point p = centre(spot);
    return "mousemove --window " + id(*window) + " " + std::to_string(std::lround(p.x * scale) + 3) + " " +
           std::to_string(std::lround(p.y * scale) + 3) + " " + at(p) + " click 1";
  }

  // Whether another client (the pop-up menu) holds the pointer.
  bool pointerGrabbed() const {
    const int result =
        XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (result == GrabSuccess) XUngrabPointer(display, CurrentTime);
    XSync(display, False);
    return result == AlreadyGrabbed;
  }
  // Clicks the preset display and, once the menu is open, types keys into it.
  void chooseInMenu(const std::string& keys) {
    bool sent = false;
    int ticks = 0;
    const auto typist = appkit::Timer::repeating(0.05, [&] {
      if (++ticks == 200) xdotool("key Escape");  // a menu left open would hang the test
      if (sent || !pointerGrabbed()) return;
      sent = xdotool("key " + keys);
    });
    ASSERT_TRUE(xdotool(click(rack::kPreset)));
    ASSERT_TRUE(waitFor([&] { return sent && !pointerGrabbed(); }, 15));
  }

  oru::test::TestInstance instance;
  double scale = 1;
  Counts counts;
  std::shared_ptr<HostView> view;
  std::unique_ptr<appkit::Window> window;
};

TEST_P(HostWindowTest, WindowTakesTheViewsSizeAndFollowsTheDrawer) {
  const appkit::Size closed{std::round(960 * scale), std::round(330 * scale)};
  const appkit::Size open{std::round(960 * scale), std::round(462 * scale)};
  EXPECT_EQ(window->contentSize(), closed);

  ASSERT_TRUE(xdotool(click(rack::kDrawerBtn)));
  ASSERT_TRUE(waitFor([&] { return window->contentSize() == open; })) << window->contentSize().height;
  EXPECT_TRUE(pc().drawerOpen);
  EXPECT_TRUE(waitFor([&] {
    const auto [w, h] = serverSize(*window);
    return w == open.width && h == open.height;
  }));

  ASSERT_TRUE(xdotool(click(rack::kDrawerBtn)));
  ASSERT_TRUE(waitFor([&] { return window->contentSize() == closed; }));
  EXPECT_FALSE(pc().drawerOpen);
}

TEST_P(HostWindowTest, DragUpOnTheKnobRaisesTheInstancesValue) {
  ASSERT_TRUE(waitFor([&] { return pc().controls[0].value == -48; }));
  // 72 panel points up: 0.4 of the knob's 180-point travel.
  const appkit::Point to{kKnob.x, kKnob.y - 72};
  ASSERT_TRUE(xdotool(at(kKnob) + " mousedown 1 " + at({kKnob.x, kKnob.y - 30}) + " " + at(to) + " mouseup 1"));
  ASSERT_TRUE(waitFor([&] { return pc().activeControl == -1 && instance.value(SorvantaParam::Threshold) > -48; }));
  EXPECT_NEAR(instance.value(SorvantaParam::Threshold), -48 + 0.4 * 48, 0.05);
}

TEST_P(HostWindowTest, TimerFollowsTheInstanceAndRedrawsOnlyOnChange) {
  // Settle: the first polls see audio stopped.
  ASSERT_TRUE(waitFor([&] { return counts.polls > 5; }));
  appkit::RunLoop::main().runFor(0.15);
  const int frames = counts.frames;
  appkit::RunLoop::main().runFor(0.3);
  EXPECT_EQ(counts.frames, frames) << "nothing changed, nothing drawn";

  instance.setValue(SorvantaParam::Threshold, -10);
  ASSERT_TRUE(waitFor([&] { return pc().controls[0].value == -10 && counts.frames > frames; }));
}

TEST_P(HostWindowTest, LeavingTheWindowStopsPollingAndCallsOnClose) {
  ASSERT_TRUE(waitFor([&] { return counts.polls > 2; }));
  window->setContentView(nullptr);
  EXPECT_EQ(counts.closes, 1);
  const int polls = counts.polls;
  appkit::RunLoop::main().runFor(0.3);
  EXPECT_EQ(counts.polls, polls);

  window->setContentView(view);
  EXPECT_TRUE(waitFor([&] { return counts.polls > polls + 2; })) << "a new timer";
  EXPECT_EQ(counts.closes, 1);
}

TEST_P(HostWindowTest, NewBackingScaleRendersTheStaticLayerOnceAtTheNewResolution) {
  ASSERT_EQ(counts.statics, 1);
  EXPECT_EQ(pc().staticImage->pixelsWide(), std::ceil(960 * scale));
  const int frames = counts.frames;
  window->setBackingScale(2);
  ASSERT_TRUE(waitFor([&] { return counts.frames > frames; }));
  EXPECT_EQ(counts.statics, 2);
  EXPECT_EQ(pc().backingScale, 2);
  EXPECT_EQ(pc().staticImage->pixelsWide(), std::ceil(960 * scale * 2));
  EXPECT_EQ(pc().staticImage->pixelsHigh(), std::ceil(330 * scale * 2));

  for (int i = 0; i < 2; ++i) {
    const int before = counts.frames;
    view->setNeedsDisplay();
    ASSERT_TRUE(waitFor([&] { return counts.frames > before; }));
  }
  EXPECT_EQ(counts.statics, 2) << "later frames use the cache";
}

TEST_P(HostWindowTest, HeaderMenuChoosesAnotherPresetAndEscapeChoosesNone) {
  ASSERT_EQ(instance.presetNumber(), 0);
  chooseInMenu("Down Down Return");
  ASSERT_TRUE(waitFor([&] { return instance.presetNumber() == 2; })) << instance.presetNumber();
  EXPECT_EQ(pc().controls[0].value, instance.value(SorvantaParam::Threshold));

  instance.setValue(SorvantaParam::Threshold, -47.5f);
  chooseInMenu("Down Escape");
  appkit::RunLoop::main().runFor(0.1);
  EXPECT_EQ(instance.presetNumber(), 2);
  EXPECT_EQ(instance.value(SorvantaParam::Threshold), -47.5f);
}

INSTANTIATE_TEST_SUITE_P(UiScales, HostWindowTest, ::testing::Values(1.0, 1.25),
                         [](const ::testing::TestParamInfo<double>& p) {
                           return p.param == 1.0 ? std::string("Scale1") : std::string("Scale1_25");
                         });

}  // namespace
