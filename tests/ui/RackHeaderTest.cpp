// The rack header on a real instance: the preset buttons step through the factory presets with
// wrap-around, the preset menu selects only a different item, the drawer tab toggles the stored drawer
// state, and the update notice acts only when a newer version is stored.
#include "DrawingCanvas.h"
#include "TempFolder.h"
#include "TestInstance.h"

#include <AudioUnitPanelInstance.h>
#include <PanelController.h>
#include <Parameters.h>
#include <rack/Rack.h>

#include <AppKit/Bitmap.h>
#include <AppKit/UserDefaults.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using oru::ui::Control;
using oru::ui::PanelController;
namespace rack = oru::ui::rack;

// Presses the header's hot spots on a panel bound to a live instance and reads the outcome from
// that instance, the user defaults or painted pixels. RackHeaderTest owns the instance and a panel
// with one Threshold control; the derived fixtures add a table of preset steps and a fake browser.
// Drawer state and update data are kept in the shared user defaults, so the fixtures remove keys
// around a test to keep one test from setting up the next. Drawing tests make their canvas first,
// because the header functions paint into the current one.
constexpr const char* kKey = "racktest";
constexpr double kHeight = 330;

appkit::UserDefaults& defaults() { return appkit::UserDefaults::standard(); }
// For this panel the key is "TORLAV.racktest.drawerOpen". It has to match the one the panel builds
// from kKey, or clearing and checking would miss the stored state.
std::string drawerKey() { return std::string("TORLAV.") + kKey + ".drawerOpen"; }

appkit::Point centre(const appkit::Rect& r) { return {r.midX(), r.midY()}; }

class RackHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(instance.unit(), nullptr);
    // Before makePanel, because a new panel takes its drawer state from this key.
    defaults().removeObject(drawerKey());
    pc = rack::makePanel(oru::ui::panelInstanceOf(instance.unit()), kKey, kHeight);
    Control threshold;
    threshold.param = SorvantaParam::Threshold;
    threshold.x = 100;
    threshold.y = 200;
    threshold.size = 20;
    threshold.minValue = -48;
    threshold.maxValue = 0;
    // PresetStepping reads this control as controls[0], so it has to stay the first one.
    pc->controls.push_back(threshold);
  }
  void TearDown() override {
    // The panel goes first, while the instance it is bound to still exists.
    pc.reset();
    defaults().removeObject(drawerKey());
  }

  // A press on a header hot spot, as the view forwards it (view points at scale 1).
  void press(const appkit::Rect& spot) { pc->mouseDown(centre(spot), 1, false); }

  oru::test::TestInstance instance;
  std::unique_ptr<PanelController> pc;
};

TEST_F(RackHeaderTest, ListsTheSevenFactoryPresetsInOrder) {
  const auto presets = pc->factoryPresets();
  ASSERT_EQ(presets.size(), 7u);
  for (size_t i = 0; i < presets.size(); ++i) {
    // Number and position agree, so the step cases can use plain index arithmetic.
    EXPECT_EQ(presets[i].first, static_cast<int32_t>(i));
    EXPECT_FALSE(presets[i].second.empty());
  }
  EXPECT_EQ(presets[0].second, "Default");
  EXPECT_EQ(pc->currentPresetIndex(), 0);
  instance.choosePreset(-1, "Mine");
  EXPECT_EQ(pc->currentPresetIndex(), -1) << "a user preset is no factory preset";
}

// The expected numbers follow (present + step + 7) % 7: previous from 0 gives 6 and next from 6
// gives 0. A user preset counts as -1, so next gives 0 and previous gives (-2 + 7) % 7 = 5.
struct StepCase {
  SInt32 present;  // -1: a user preset
  bool next;
  SInt32 selected;
};
void PrintTo(const StepCase& c, std::ostream* os) {
  *os << "present " << c.present << (c.next ? ", next" : ", previous");
}

class PresetStepping : public RackHeaderTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(PresetStepping, ButtonsSelectTheNeighbourWithWrapAroundAndShowItsValues) {
  const StepCase& c = GetParam();
  if (c.present >= 0) {
    instance.choosePreset(c.present);
  } else {
    instance.choosePreset(-1, "Mine");
  }
  // Outside the control's range of -48 to 0, so it cannot match a preset's value by chance.
  pc->controls[0].value = 12345;  // stale: the step must poll
  press(c.next ? rack::kNext : rack::kPrev);
  EXPECT_EQ(instance.presetNumber(), c.selected);
  EXPECT_EQ(pc->controls[0].value, instance.value(SorvantaParam::Threshold)) << "the controls show the preset at once";
}

INSTANTIATE_TEST_SUITE_P(SevenPresets, PresetStepping,
                         ::testing::Values(StepCase{0, false, 6}, StepCase{0, true, 1}, StepCase{6, true, 0},
                                           StepCase{3, false, 2}, StepCase{-1, true, 0}, StepCase{-1, false, 5}),
                         [](const ::testing::TestParamInfo<StepCase>& p) {
                           const StepCase& c = p.param;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so -1 becomes "User" and its minus sign never appears, as in
                           // "UserNext".
                           return (c.present < 0 ? std::string("User") : "Preset" + std::to_string(c.present)) +
                                  (c.next ? "Next" : "Previous");
                         });

TEST_F(RackHeaderTest, MenuSelectsOnlyAnItemOtherThanTheCurrentOne) {
  instance.choosePreset(2);
  // A value set by hand after the preset: choosing the preset again would reset it.
  instance.setValue(SorvantaParam::Threshold, -47.5f);

  // The arguments are the chosen item and the current one. The hand-set -47.5 is exact in binary,
  // so plain equality can tell whether the preset was written again.
  rack::applyPresetMenuChoice(*pc, 2, 2);
  EXPECT_EQ(instance.value(SorvantaParam::Threshold), -47.5f) << "the current item writes nothing";
  rack::applyPresetMenuChoice(*pc, -1, 2);
  EXPECT_EQ(instance.value(SorvantaParam::Threshold), -47.5f) << "a dismissed menu writes nothing";
  EXPECT_EQ(instance.presetNumber(), 2);

  rack::applyPresetMenuChoice(*pc, 4, 2);
  EXPECT_EQ(instance.presetNumber(), 4);
  EXPECT_EQ(instance.value(SorvantaParam::Threshold), -24.0f);

  instance.choosePreset(-1, "Mine");
  rack::applyPresetMenuChoice(*pc, 0, -1);
  EXPECT_EQ(instance.presetNumber(), 0) << "from a user preset every item is another one";
}

TEST_F(RackHeaderTest, MenuDoesNothingWithoutItsView) {
  ASSERT_TRUE(pc->view.expired());
  instance.setValue(SorvantaParam::Threshold, -47.5f);
  // Preset 0 is already the present one, so its number alone would not reveal a renewed selection;
  // the hand-set threshold would.
  press(rack::kPreset);
  EXPECT_EQ(instance.presetNumber(), 0);
  EXPECT_EQ(instance.value(SorvantaParam::Threshold), -47.5f);
}

TEST_F(RackHeaderTest, NoInstanceMeansNoPresetsAndNoStepping) {
  const std::unique_ptr<PanelController> bare = rack::makePanel(nullptr, kKey, kHeight);
  EXPECT_TRUE(bare->factoryPresets().empty());
  EXPECT_EQ(bare->currentPresetIndex(), -1);
  bare->selectPreset(1);
  bare->mouseDown(centre(rack::kNext), 1, false);
  // The bare panel shares the key but not the instance, so its calls must leave this one alone.
  EXPECT_EQ(instance.presetNumber(), 0);
}

TEST_F(RackHeaderTest, DrawerTabTogglesTheDrawerItsStoredStateAndTheStaticLayer) {
  int resizes = 0;
  pc->onResize = [&] { ++resizes; };
  pc->drawStatic = [](PanelController&) {};
  ASSERT_FALSE(pc->drawerOpen);
  EXPECT_EQ(pc->drawerHeight, 132);

  for (const bool open : {true, false}) {
    // The image has to exist before each press, or finding it gone afterwards would prove nothing.
    pc->renderStatic();
    ASSERT_TRUE(pc->staticImage);
    press(rack::kDrawerBtn);
    EXPECT_EQ(pc->drawerOpen, open);
    EXPECT_EQ(defaults().boolForKey(drawerKey()), open);
    EXPECT_FALSE(pc->staticImage) << "the static layer is painted again";
  }
  EXPECT_EQ(resizes, 2);
  // Looks at the raw object, since boolForKey does not tell the stored type. The last press closed
  // the drawer, so the key must hold an explicit false and not be missing.
  const auto stored = defaults().objectForKey(drawerKey());
  ASSERT_TRUE(stored);
  EXPECT_EQ(CFGetTypeID(stored.get()), CFBooleanGetTypeID()) << "stored as a boolean";
}

TEST_F(RackHeaderTest, NewPanelOpensWithTheStoredDrawerState) {
  defaults().setBool(drawerKey(), true);
  EXPECT_TRUE(rack::makePanel(oru::ui::panelInstanceOf(instance.unit()), kKey, kHeight)->drawerOpen);
  defaults().setBool(drawerKey(), false);
  EXPECT_FALSE(rack::makePanel(oru::ui::panelInstanceOf(instance.unit()), kKey, kHeight)->drawerOpen);
}

// The update notice with a browser that only writes down what it was asked to open.
class UpdateNoticeTest : public RackHeaderTest {
 protected:
  // Puts a script named xdg-open into a temporary folder at the front of PATH, so a lookup by name
  // finds it before a real browser opener. The script appends its first argument as one line to
  // the opened file.
  void SetUp() override {
    RackHeaderTest::SetUp();
    const std::filesystem::path browser = folder / "xdg-open";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and run.
    std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    savedPath = path ? path : "";
    setenv("PATH", (folder.path().string() + ":" + savedPath).c_str(), 1);
    defaults().removeObject("TORLAV.update.latest");
    defaults().removeObject("TORLAV.update.plugins");
    defaults().removeObject("TORLAV.update.url");
  }
  void TearDown() override {
    defaults().removeObject("TORLAV.update.latest");
    defaults().removeObject("TORLAV.update.url");
    setenv("PATH", savedPath.c_str(), 1);
    RackHeaderTest::TearDown();
  }

  // The lines the browser wrote, once it wrote at least `least` of them (the browser runs detached).
  std::vector<std::string> openedPages(size_t least) const {
    // Tries up to 200 times, 25 ms apart, so about five seconds at most. It then returns what it
    // has, and a page that never came shows as a failed size check instead of a hang.
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 200; ++attempt) {
      // Each attempt reads the file from its start, so lines from the attempt before must not be
      // counted twice. Until the browser first runs there is no file, and the read gives no lines.
      lines.clear();
      std::ifstream in(opened);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= least) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return lines;
  }

  // Whether anything is painted inside the notice's rectangle (probed on a grid).
  static bool noticePainted(const appkit::test::Canvas& canvas) {
    // Starts a point inside the rectangle, so soft edges or neighbouring paint do not count as the
    // notice.
    for (double x = rack::kUpdate.minX() + 1; x < rack::kUpdate.maxX() - 1; x += 3) {
      for (double y = rack::kUpdate.minY() + 1; y < rack::kUpdate.maxY() - 1; y += 2) {
        if (!appkit::test::blank(canvas.at(x, y))) return true;
      }
    }
    return false;
  }

  const oru::test::TempFolder folder{"oru-browser"};
  // Initialized from folder, so it must be declared after it.
  const std::filesystem::path opened = folder / "opened";
  std::string savedPath;
};

TEST_F(UpdateNoticeTest, WithoutANewerVersionTheNoticeIsNeitherDrawnNorActive) {
  // An equal version must count as not newer, for the press as well as for the drawing.
  defaults().setString("TORLAV.update.latest", "2.7.2");  // the running version: nothing newer
  press(rack::kUpdate);
  {
    appkit::test::Canvas canvas(rack::kRackWidth, rack::kHeaderHeight, 1);
    rack::drawHeaderDynamic(*pc);
    EXPECT_FALSE(noticePainted(canvas));
  }

  // Now a newer version: the press opens the page (and so shows that the first press opened nothing).
  defaults().setString("TORLAV.update.latest", "9.0");
  defaults().setString("TORLAV.update.url", "https://example.org/get-it");
  press(rack::kUpdate);
  const std::vector<std::string> pages = openedPages(1);
  // A page opened by the first press would add a line of its own, so exactly one is expected.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], "https://example.org/get-it");
}

TEST_F(UpdateNoticeTest, ANewerVersionIsAnnouncedInTheNotice) {
  defaults().setString("TORLAV.update.latest", "9.0");
  appkit::test::Canvas canvas(rack::kRackWidth, rack::kHeaderHeight, 2);
  rack::drawHeaderDynamic(*pc);
  EXPECT_TRUE(noticePainted(canvas));
  // The faint fill near the left end, clear of the text: the notice colour at alpha 0.14.
  const appkit::Bitmap::Pixel fill = canvas.at(rack::kUpdate.minX() + 6, rack::kUpdate.midY());
  // Only the dynamic part is drawn, so the fill lies on a blank canvas and keeps its own alpha,
  // about 0.14 * 255 = 36.
  EXPECT_TRUE(appkit::test::near(fill, appkit::Color::rgb(0xF2A33A, 0.14), 10)) << fill;
}

TEST_F(RackHeaderTest, HeaderShowsThePresetNameOrADash) {
  auto inked = [](const appkit::test::Canvas& canvas) {
    int count = 0;
    for (double x = rack::kPreset.minX(); x < rack::kPreset.maxX(); x += 0.5) {
      // Half-point steps visit single pixels at scale 2; the alpha limit leaves out the faint
      // edges of the strokes.
      for (double y = 12; y < 24; y += 0.5) count += canvas.at(x, y).alpha > 128;
    }
    return count;
  };
  int named = 0, dashed = 0;
  {
    appkit::test::Canvas canvas(rack::kRackWidth, rack::kHeaderHeight, 2);
    rack::drawHeaderDynamic(*pc);  // "Default"
    named = inked(canvas);
  }
  {
    appkit::test::Canvas canvas(rack::kRackWidth, rack::kHeaderHeight, 2);
    // The temporary panel lives until the end of this statement, so it outlasts the drawing.
    rack::drawHeaderDynamic(*rack::makePanel(nullptr, kKey, kHeight));  // no instance: "—"
    dashed = inked(canvas);
  }
  // Without this, a dash that was never drawn would let the ratio below pass with any ink at all.
  EXPECT_GT(dashed, 0);
  EXPECT_GT(named, 3 * dashed);
}

}  // namespace
