// The panel commands of the built sorvanta program without a display: snapshot draws the panel of the
// loaded component into a PNG of the asked size, after the clip played through it; bad arguments and
// failures leave OUT as it was; gui refuses what it cannot use before it opens anything.
#include "PngImage.h"
#include "ProgramChild.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using host_test::PngImage;
using host_test::readText;
using host_test::Result;
using host_test::Rgba;
using host_test::writeText;
namespace fs = std::filesystem;

const std::string kSnare = ORU_ASSETS_DIR "/audio/hit_snare.wav";

class PanelCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder.path().empty()); }

  fs::path file(const std::string& name) const { return folder.path() / name; }
  // The program in the test's folder, without a display.
  Result run(const std::vector<std::string>& args) const {
    return host_test::runProgram(folder.path(), args, {"DISPLAY="});
  }
  // Everything in the folder but the program's output files and its user defaults.
  std::set<std::string> files() const { return host_test::filesMadeIn(folder.path()); }

  const oru::test::TempFolder folder{"sorvanta-panel"};
};

// The LCD glass runs from LCD0 at its top (y 92) to LCD1 at its bottom (y 308), in panel points.
Rgba glass(int32_t top, int32_t bottom, double y) {
  const double t = (y - 92) / 216;
  const auto mix = [t](int32_t a, int32_t b, int shift) {
    return static_cast<int>(std::lround(((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t));
  };
  return {mix(top, bottom, 16), mix(top, bottom, 8), mix(top, bottom, 0), 255};
}
bool near(const Rgba& p, const Rgba& q, int tolerance = 12) {
  return std::abs(p.red - q.red) <= tolerance && std::abs(p.green - q.green) <= tolerance &&
         std::abs(p.blue - q.blue) <= tolerance && std::abs(p.alpha - q.alpha) <= tolerance;
}

constexpr int32_t kIce0 = 0xc4e6f4, kIce1 = 0x82c2de, kAmber0 = 0xf4b868, kAmber1 = 0xe59a42;

struct SnapshotCase {
  const char* name;
  std::vector<std::string> options;
  int width, height;    // pixels
  bool lcdVisible;      // not under the about page
  int32_t lcd0, lcd1;   // the glass's palette colours
};
void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

class SnapshotSizes : public PanelCommandTest, public ::testing::WithParamInterface<SnapshotCase> {};

TEST_P(SnapshotSizes, ArePointsTimesTheScaleWithThePaletteOnTheGlass) {
  const SnapshotCase& c = GetParam();
  std::vector<std::string> args = {"snapshot", "panel.png", kSnare};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const Result r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const PngImage image(file("panel.png"));
  ASSERT_EQ(image.width(), c.width);
  ASSERT_EQ(image.height(), c.height);
  EXPECT_NE(r.out.find(std::to_string(c.width) + " x " + std::to_string(c.height)), std::string::npos) << r.out;
  EXPECT_EQ(files(), (std::set<std::string>{"panel.png"})) << "no temporary file is left";

  const double k = c.width / 960.0;  // pixels per point
  const auto at = [&](double x, double y) {
    return image.at(static_cast<int>(x * k), static_cast<int>(y * k));
  };
  if (c.lcdVisible) {
    // Above the graph, and below it right of its axis label: bare glass.
    EXPECT_TRUE(near(at(170, 100), glass(c.lcd0, c.lcd1, 100))) << at(170, 100);
    EXPECT_TRUE(near(at(240, 300), glass(c.lcd0, c.lcd1, 300))) << at(240, 300);
  } else {
    // The about card is light grey over the dimmed panel.
    const Rgba card = at(186, 30);
    EXPECT_GT(card.red, 200) << card;
    EXPECT_LT(std::abs(card.red - card.blue), 16) << card;
    EXPECT_LT(at(20, 440).red, 120) << "dimmed drawer: " << at(20, 440);
  }
  EXPECT_EQ(at(5, 5).alpha, 255) << "opaque";
  EXPECT_EQ(at(955, c.height / k - 3).alpha, 255) << "opaque to the bottom right";
}

INSTANTIATE_TEST_SUITE_P(
    Options, SnapshotSizes,
    ::testing::Values(SnapshotCase{"Default", {}, 960, 330, true, kIce0, kIce1},
                      SnapshotCase{"Scale2", {"--scale", "2"}, 1920, 660, true, kIce0, kIce1},
                      SnapshotCase{"Drawer", {"--drawer"}, 960, 462, true, kIce0, kIce1},
                      SnapshotCase{"DrawerScale2", {"--drawer", "--scale=2"}, 1920, 924, true, kIce0, kIce1},
                      SnapshotCase{"HalfScale", {"--scale", "0.5"}, 480, 165, true, kIce0, kIce1},
                      SnapshotCase{"Amber", {"--set", "COLOR=Amber"}, 960, 330, true, kAmber0, kAmber1},
                      SnapshotCase{"About", {"--about"}, 960, 462, false, 0, 0}),
    [](const ::testing::TestParamInfo<SnapshotCase>& c) { return std::string(c.param.name); });

// With LEARN on the engine captures the snare's hit: the LEARN pill is lit and the START tag stands at the
// trigger. Without it the LCD shows the meters and the pill is pale.
TEST_F(PanelCommandTest, LearnDrawsTheCaptureOfTheFirstHit) {
  ASSERT_EQ(run({"snapshot", "learn.png", kSnare, "--learn"}).status, 0);
  ASSERT_EQ(run({"snapshot", "meters.png", kSnare}).status, 0);
  const PngImage learn(file("learn.png")), meters(file("meters.png"));
  ASSERT_EQ(learn.width(), 960);
  ASSERT_EQ(meters.width(), 960);

  EXPECT_LT(learn.at(387, 297).red, 60) << "lit LEARN pill: " << learn.at(387, 297);
  EXPECT_GT(meters.at(387, 297).red, 150) << "pale LEARN pill: " << meters.at(387, 297);

  // The START tag (opaque SEG) left of the trigger line, 46 points below the plot's top.
  const auto darkNearTrigger = [](const PngImage& image) {
    for (int x = 98; x <= 110; ++x) {
      if (image.at(x, 158).red < 60) return true;
    }
    return false;
  };
  EXPECT_TRUE(darkNearTrigger(learn));
  EXPECT_FALSE(darkNearTrigger(meters));
}

TEST_F(PanelCommandTest, ReplacesAnExistingPictureWhole) {
  writeText(file("panel.png"), "an older picture");
  ASSERT_EQ(run({"snapshot", "panel.png", kSnare}).status, 0);
  EXPECT_EQ(PngImage(file("panel.png")).width(), 960);
  EXPECT_EQ(files(), (std::set<std::string>{"panel.png"}));
}

TEST_F(PanelCommandTest, SnapshotRefusesBadArgumentsAndLeavesOutUntouched) {
  writeText(file("old.png"), "keep me");
  writeText(file("text.wav"), "this is not audio\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"snapshot"}, 2},
      {{"snapshot", "old.txt"}, 2},
      {{"snapshot", "old.png", kSnare, "extra.wav"}, 2},
      {{"snapshot", "old.png", "--scale", "0"}, 2},
      {{"snapshot", "old.png", "--scale", "4.5"}, 2},
      {{"snapshot", "old.png", "--scale", "big"}, 2},
      {{"snapshot", "old.png", "--scale"}, 2},
      {{"snapshot", "old.png", "--zoom"}, 2},
      {{"snapshot", "old.png", "--drawer=yes"}, 2},
      {{"snapshot", "old.png", "--set", "THRESHOLD"}, 2},
      {{"snapshot", "old.png", kSnare, "--set", "NO SUCH=1"}, 2},
      {{"snapshot", "old.png", kSnare, "--preset", "No Such Preset"}, 2},
      {{"snapshot", "old.png", "missing.wav"}, 1},
      {{"snapshot", "old.png", "text.wav"}, 1},
      {{"snapshot", "old.png", kSnare, "--state", "missing.aupreset"}, 1},
      {{"snapshot", "no/such/folder/new.png", kSnare}, 1},
      {{"--component", "no-such.component", "snapshot", "old.png", kSnare}, 1},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(r.err.starts_with("sorvanta: ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(readText(file("old.png")), "keep me");
    EXPECT_EQ(files(), (std::set<std::string>{"old.png", "text.wav"})) << "nothing else written";
  }
}

TEST_F(PanelCommandTest, GuiRefusesWhatItCannotUseBeforeOpeningAWindow) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"gui", "a.wav", "b.wav"}, 2, "unexpected argument b.wav"},
      {{"gui", "--scale", "0.25"}, 2, "--scale 0.25"},
      {{"gui", "--verbose=1"}, 2, "--verbose takes no value"},
      {{"gui", "--no-update-check=yes"}, 2, "--no-update-check takes no value"},
      {{"gui", "--bogus"}, 2, "unknown option --bogus"},
      {{"gui", kSnare, "--preset", "No Such Preset"}, 2, "No Such Preset"},
      {{"gui", "missing.wav"}, 1, "missing.wav"},
      {{"gui", kSnare}, 1, "display"},  // DISPLAY is unset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(PanelCommandTest, HelpDescribesThePanelCommands) {
  for (const auto& [args, mentions] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"gui", "--help"}, "--verbose"},
           {{"gui", "--help"}, "--no-update-check"},
           {{"help", "gui"}, "--scale S"},
           {{"snapshot", "-h"}, "--drawer"},
           {{"help", "snapshot"}, "--learn"},
           {{"--help"}, "snapshot OUT [IN]"}}) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("usage: sorvanta")) << r.out;
    EXPECT_NE(r.out.find(mentions), std::string::npos) << r.out;
  }
}

}  // namespace
