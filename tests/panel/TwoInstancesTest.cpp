// Two instances' panels open at once, as a host with the plug-in on two inserts has them. Each instance is
// set to its own COLOR and fed its own material; drawn in turn (A, B, A, B), each panel's frame is, pixel
// for pixel, the frame the same panel draws alone, and once both have taken in their instances, polling
// them again asks for no frame and keeps their static layers. The panels are the product's, in host views
// drawn into bitmaps as a host snapshots them, each with its clock fixed so that its smoothing stands still
// after the first frame; the two clocks differ, as two panels' frames never come at the same time, so a
// panel that took up the other's smoothing would step it by their difference.
#include "DrawingCanvas.h"
#include "SignalFeed.h"
#include "TestInstance.h"

#include <AudioUnitPanelInstance.h>
#include <DisplayDetail.h>
#include <HostView.h>
#include <PanelController.h>
#include <PanelShared.h>
#include <SorvantaPanel.h>

#include <LearnBlock.h>
#include <Parameters.h>
#include <Product.h>

#include <AppKit/Bitmap.h>
#include <AppKit/Color.h>
#include <AppKit/UserDefaults.h>
#include <AudioToolbox/AudioToolbox.h>
#include <dispatch/dispatch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using contract::Param;
using oru::ui::HostView;
using oru::ui::PanelController;
using oru::ui::PanelInstance;
namespace sorvanta = oru::ui::sorvanta;

// The panels' fixed clocks, absolute seconds.
constexpr double kClockA = 1000, kClockB = 1003.25;

// What one instance is set to and fed.
struct Material {
  float color;
  float thresholdDb, ratio, attackMs, releaseMs;
  float amplitude;  // of the steady signal, or of the hit the LEARN display captures
};

struct Scenario {
  const char* name;
  bool learn;  // both panels show the LEARN display, each with its own capture, instead of the meters
  Material a, b;
};
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// An instance with its input, closed after its feed uninitialises it.
struct FedInstance {
  oru::test::TestInstance instance;
  panel_test::SignalFeed feed{instance.unit()};

  AudioUnit unit() const { return instance.unit(); }
};

// Sets the instance and plays its material: one second of the steady signal, or with LEARN on a quiet
// stretch, one hit and the silence after it.
void play(FedInstance& f, const Material& m, bool learn) {
  f.instance.setValue(Param::Color, m.color);
  f.instance.setValue(Param::Threshold, m.thresholdDb);
  f.instance.setValue(Param::Ratio, m.ratio);
  f.instance.setValue(Param::Attack, m.attackMs);
  f.instance.setValue(Param::Release, m.releaseMs);
  if (!learn) {
    f.feed.render(1.0, m.amplitude);
    return;
  }
  f.instance.setValue(Param::Learn, 1);
  f.instance.setValue(Param::LearnHit, 1);  // asks for a capture
  f.feed.render(0.3, 0.01f);
  f.feed.render(0.03, m.amplitude);
  f.feed.render(1.5, 0);
  contract::LearnBlock block{};
  UInt32 size = sizeof block;
  ASSERT_EQ(AudioUnitGetProperty(f.unit(), contract::kLearnPropertyId, kAudioUnitScope_Global, 0, &block, &size),
            noErr);
  ASSERT_EQ(block.hitCount, 1) << "the engine captured the hit";
}

// A panel's view as the plug-in's view factory makes it, counting its static layer's renders.
struct OpenPanel {
  std::shared_ptr<HostView> view;
  int staticRenders = 0;

  PanelController& pc() const { return *view->controller(); }
};

std::unique_ptr<OpenPanel> open(AudioUnit unit, double clockSeconds) {
  auto panel = std::make_unique<OpenPanel>();
  const auto build = [&renders = panel->staticRenders, clockSeconds](std::unique_ptr<PanelInstance> instance) {
    std::unique_ptr<PanelController> pc = oru::ui::buildSorvantaPanel(std::move(instance));
    sorvanta::detail::setLiveDisplayClock(*pc, clockSeconds);
    pc->drawStatic = [draw = pc->drawStatic, &renders](PanelController& c) {
      ++renders;
      draw(c);
    };
    return pc;
  };
  panel->view = HostView::makeView(oru::ui::panelInstanceOf(unit), build);
  return panel;
}

// Lets the panels take in everything their instances show, COLOR included, and see the audio stop (0.6 s
// after a panel last saw the render counter move); the update check's result arrives on the main queue.
void settle(std::initializer_list<OpenPanel*> panels) {
  for (OpenPanel* p : panels) p->pc().poll();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  while (oru_dispatch_drain_main_queue() > 0) {
  }
  for (OpenPanel* p : panels) p->pc().poll();
}

// A frame of the panel, drawn by its view into a bitmap at backing scale 1.
std::vector<uint32_t> frame(OpenPanel& panel) {
  appkit::test::Canvas canvas(panel.view->frame().size.width, panel.view->frame().size.height, 1);
  panel.view->drawRect(panel.view->bounds());
  std::vector<uint32_t> pixels;
  const appkit::Bitmap& b = canvas.bitmap;
  pixels.reserve(static_cast<size_t>(b.pixelsWide()) * b.pixelsHigh());
  for (int y = 0; y < b.pixelsHigh(); ++y) {
    for (int x = 0; x < b.pixelsWide(); ++x) {
      const appkit::Bitmap::Pixel p = b.pixelAt(x, y);
      pixels.push_back(uint32_t{p.red} << 24 | uint32_t{p.green} << 16 | uint32_t{p.blue} << 8 | p.alpha);
    }
  }
  return pixels;
}

int differingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return -1;
  int count = 0;
  for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
  return count;
}

// The LCD glass at the middle of its left edge, clear of the meters and the LEARN plot, against the
// palette row's gradient there.
bool glassInPalette(const std::vector<uint32_t>& pixels, int row) {
  const appkit::Rect& lcd = sorvanta::kLcd;
  const int x = static_cast<int>(lcd.minX() + 8), y = static_cast<int>(lcd.midY());
  const uint32_t p = pixels[static_cast<size_t>(y) * 960 + static_cast<size_t>(x)];
  const sorvanta::PaletteRow& colours = sorvanta::kPals[static_cast<size_t>(row)];
  const appkit::Color want = appkit::Color::rgb(static_cast<uint32_t>(colours.LCD0))
                                 .blended((y + 0.5 - lcd.minY()) / lcd.size.height,
                                          appkit::Color::rgb(static_cast<uint32_t>(colours.LCD1)));
  const appkit::Bitmap::Pixel got{static_cast<uint8_t>(p >> 24), static_cast<uint8_t>(p >> 16),
                                  static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
  return appkit::test::near(got, want, 6);
}

class TwoInstances : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override { clearStored(); }
  void TearDown() override { clearStored(); }
  // The panels open at the scale 1 and with the drawer closed.
  static void clearStored() {
    const std::string prefix = std::string(contract::kProduct.defaultsPrefix) + contract::kProduct.panelKey + ".";
    appkit::UserDefaults::standard().removeObject(prefix + "uiScale");
    appkit::UserDefaults::standard().removeObject(prefix + "drawerOpen");
  }
};

TEST_P(TwoInstances, EachPanelDrawsAsItDoesAloneAndPollingWithNothingNewRedrawsNothing) {
  const Scenario& s = GetParam();
  FedInstance a, b;
  ASSERT_TRUE(a.feed.ready());
  ASSERT_TRUE(b.feed.ready());
  play(a, s.a, s.learn);
  play(b, s.b, s.learn);
  if (HasFatalFailure()) return;

  const auto alone = [](FedInstance& f, double clockSeconds) {
    const std::unique_ptr<OpenPanel> panel = open(f.unit(), clockSeconds);
    settle({panel.get()});
    return frame(*panel);
  };
  const std::vector<uint32_t> aloneA = alone(a, kClockA), aloneB = alone(b, kClockB);
  ASSERT_GT(differingPixels(aloneA, aloneB), 1000) << "the two panels show different things";
  EXPECT_TRUE(glassInPalette(aloneA, static_cast<int>(s.a.color)));
  EXPECT_TRUE(glassInPalette(aloneB, static_cast<int>(s.b.color)));

  const std::unique_ptr<OpenPanel> panelA = open(a.unit(), kClockA), panelB = open(b.unit(), kClockB);
  ASSERT_TRUE(panelA->view && panelB->view);
  settle({panelA.get(), panelB.get()});
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(differingPixels(frame(*panelA), aloneA), 0) << "panel A";
    EXPECT_EQ(differingPixels(frame(*panelB), aloneB), 0) << "panel B";
  }
  EXPECT_EQ(panelA->staticRenders, 1);
  EXPECT_EQ(panelB->staticRenders, 1);

  // Nothing changed in either instance: no poll asks for a frame, and both static layers stay.
  const appkit::Bitmap* staticA = panelA->pc().staticImage.get();
  const appkit::Bitmap* staticB = panelB->pc().staticImage.get();
  panelA->view->setNeedsDisplay(false);
  panelB->view->setNeedsDisplay(false);
  for (int poll = 0; poll < 3; ++poll) {
    EXPECT_FALSE(panelA->pc().poll()) << "poll " << poll << " of A";
    EXPECT_FALSE(panelB->pc().poll()) << "poll " << poll << " of B";
  }
  EXPECT_FALSE(panelA->view->needsDisplay());
  EXPECT_FALSE(panelB->view->needsDisplay());
  EXPECT_EQ(panelA->pc().staticImage.get(), staticA);
  EXPECT_EQ(panelB->pc().staticImage.get(), staticB);
  EXPECT_EQ(differingPixels(frame(*panelA), aloneA), 0) << "panel A after the polls";
  EXPECT_EQ(differingPixels(frame(*panelB), aloneB), 0) << "panel B after the polls";
  EXPECT_EQ(panelA->staticRenders, 1);
  EXPECT_EQ(panelB->staticRenders, 1);
}

// A compresses (its TO EVEN overlay is up) and B does not; in the LEARN display each views its own hit
// over a window of its own ATTACK and RELEASE.
INSTANTIATE_TEST_SUITE_P(
    Displays, TwoInstances,
    ::testing::Values(Scenario{"Meters", false, {0, -30, 4, 10, 120, 0.5f}, {3, -12, 2, 30, 250, 0.1f}},
                      Scenario{"Learn", true, {0, -20, 2, 10, 120, 0.3f}, {2, -30, 4, 2, 400, 0.6f}}),
    [](const ::testing::TestParamInfo<Scenario>& test) { return std::string(test.param.name); });

}  // namespace
