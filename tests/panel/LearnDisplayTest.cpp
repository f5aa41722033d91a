// The LEARN display on a real instance with LEARN on: before any capture (the hint and the threshold
// lines only), and after hits rendered through the instance (the overview, oldest at the left; the
// envelope; the START, ATTACK and RELEASE markers at their times; tags kept inside the plot; the time
// ruler's right limit on the panel and in the zoom window), the capture view's snap and glide, and a
// block that cannot be read.
#include "DisplayFixture.h"
#include "SignalFeed.h"

#include <LearnBlock.h>

#include <AudioToolbox/AudioToolbox.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace display_test {
namespace {

constexpr int32_t kAttackColour = 0xe07800, kReleaseColour = 0x7a3fc0;
constexpr double kRulerY = pb + 2;  // inside the ruler's ticks (pb + 1 .. pb + 4)

class LearnDisplayTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (HasFatalFailure()) return;
    feed = std::make_unique<panel_test::SignalFeed>(instance.unit());
    ASSERT_TRUE(feed->ready()) << "initialised, with the feed as its input";
    instance.setValue(SorvantaParam::Learn, 1);
    instance.setValue(SorvantaParam::LearnHit, 1);  // asks for a capture
  }

  // Renders seconds of a signal whose magnitude is amplitude on every sample (alternating sign).
  void render(double seconds, float amplitude) { feed->render(seconds, amplitude); }

  // A quiet 0.04 (too quiet to trigger), a 30 ms hit at 0.3, then enough silence that the 1.2 s
  // overview is quiet again.
  void captureAHit() {
    render(0.3, 0.04f);
    render(0.03, 0.3f);
    render(1.5, 0);
    contract::LearnBlock block{};
    UInt32 size = sizeof block;
    ASSERT_EQ(AudioUnitGetProperty(instance.unit(), contract::kLearnPropertyId, kAudioUnitScope_Global, 0, &block,
                                   &size),
              noErr);
    ASSERT_EQ(block.hitCount, 1) << "the engine captured the hit";
  }

  // Where time t (seconds after the trigger) is drawn once the view has settled on ATTACK + RELEASE.
  static double settledX(double t, double attackMs, double releaseMs) {
    const double window = std::max((attackMs + releaseMs) / 1000, 0.005);
    return px + pw / 2 + (t - window / 2) / (window / 0.6) * pw;
  }

  std::unique_ptr<Canvas> learnPicture(bool inZoomWindow) {
    return picture([&] { sorvanta::drawLearn(*pc, inZoomWindow); });
  }

  // The most opaque pixel within r points of (x, y).
  static Pixel strongest(const Canvas& canvas, double x, double y, double r) {
    Pixel best{0, 0, 0, 0};
    const double step = 1 / canvas.scale;
    for (double u = x - r; u <= x + r; u += step) {
      for (double v = y - r; v <= y + r; v += step) {
        const Pixel p = canvas.at(u, v);
        if (p.alpha > best.alpha) best = p;
      }
    }
    return best;
  }

  std::unique_ptr<panel_test::SignalFeed> feed;  // uninitialises the instance before the fixture closes it
};

// The threshold lines' distance from the centre (by default threshold -20 dB, peak crest 3.2 dB). The
// lines are 1 point wide at alpha 0.75: a line between two pixel rows covers each about half.
double thresholdHeight(double thresholdDb = -20, double crestDb = 3.2) {
  return std::min(std::pow(10.0, (thresholdDb + crestDb) / 20) * amp, amp);
}

TEST_P(LearnDisplayTest, BeforeAnyCaptureOnlyTheHintAndTheThresholdLinesShow) {
  const auto canvas = learnPicture(false);
  const double h = thresholdHeight();
  for (double y : {yc - h, yc + h}) {
    EXPECT_TRUE(looksLike(strongest(*canvas, px + 1.5, y, 0.6), kIce.SEG, 80)) << "threshold line at " << y;
  }
  int hint = 0;
  for (double x = px + pw / 2 - 60; x < px + pw / 2 + 60; x += 0.5) hint += canvas->at(x, yc).alpha > 100;
  EXPECT_GT(hint, 10) << "the hint text is centred on the plot";

  // Where the START marker and the time ruler would be, nothing.
  const double x0 = settledX(0, 10, 120);
  EXPECT_TRUE(appkit::test::blank(strongest(*canvas, x0, py + 56, 2)));
  for (double x = px; x < sorvanta::kZoomBtn.minX(); x += 0.5) {
    ASSERT_TRUE(appkit::test::blank(canvas->at(x, kRulerY))) << "ruler at " << x;
  }
}

TEST_P(LearnDisplayTest, ThresholdLinesFollowThresholdPlusPeakCrestUpToFullHeight) {
  struct Case {
    float thresholdDb, crestDb;
  };
  for (const Case& c : std::vector<Case>{{-30, 0}, {-20, 12}, {-3, 3.2f}, {0, -3}}) {
    SCOPED_TRACE(std::to_string(c.thresholdDb) + " + " + std::to_string(c.crestDb));
    instance.setValue(SorvantaParam::Threshold, c.thresholdDb);
    instance.setValue(SorvantaParam::PeakCrest, c.crestDb);
    const auto canvas = learnPicture(false);
    const double h = thresholdHeight(c.thresholdDb, c.crestDb);
    EXPECT_TRUE(looksLike(strongest(*canvas, px + 1.5, yc - h, 0.6), kIce.SEG, 80)) << h;
    EXPECT_TRUE(looksLike(strongest(*canvas, px + 1.5, yc + h, 0.6), kIce.SEG, 80)) << h;
  }
}

TEST_P(LearnDisplayTest, CaptureShowsTheEnvelopeAndTheMarkersAtTheirTimes) {
  captureAHit();
  const double x0 = settledX(0, 10, 120), xa = settledX(0.010, 10, 120), xr = settledX(0.130, 10, 120);
  const auto canvas = learnPicture(false);

  // Between the START tag and the envelope, the markers are alone: the trigger line, then the first
  // dashes of the attack and release lines (4 on from py + 56).
  const double y = py + 58;
  EXPECT_TRUE(looksLike(canvas->at(x0, y), kIce.SEG, 200)) << canvas->at(x0, y);
  EXPECT_TRUE(looksLike(canvas->at(xa, y), kAttackColour, 200)) << canvas->at(xa, y);
  EXPECT_TRUE(looksLike(canvas->at(xr, y), kReleaseColour, 200)) << canvas->at(xr, y);
  for (double x : {x0, xa, xr}) {
    EXPECT_TRUE(appkit::test::blank(canvas->at(x - 4, y))) << x;
    EXPECT_TRUE(appkit::test::blank(canvas->at(x + 4, y))) << x;
  }
  EXPECT_TRUE(appkit::test::blank(canvas->at(xa, py + 56 + 5))) << "a gap in the dashes";

  // The 30 ms hit at 0.3 (the lower half of the envelope, clear of the threshold's label): drawn
  // strongly after the trigger, nothing before it or after the hit.
  const double inHit = settledX(0.02, 10, 120), yHit = yc + 0.3 * amp - 3;
  EXPECT_TRUE(looksLike(canvas->at(inHit, yHit), kIce.SEG, 210)) << canvas->at(inHit, yHit);
  EXPECT_TRUE(appkit::test::blank(canvas->at(inHit, yc + 0.3 * amp + 3))) << "the envelope's height is the hit's";
  EXPECT_TRUE(appkit::test::blank(canvas->at(settledX(-0.01, 10, 120), yHit)));
  EXPECT_TRUE(appkit::test::blank(canvas->at(settledX(0.05, 10, 120), yHit)));
  // The quiet lead-in before the trigger is drawn faintly (alpha 0.35), the hit strongly (0.9).
  EXPECT_NEAR(canvas->at(settledX(-0.01, 10, 120), yc + 1).alpha, 89, 8);
  EXPECT_NEAR(canvas->at(inHit, yc + 1).alpha, 230, 8);
}

TEST_P(LearnDisplayTest, OverviewShowsTheLastSecondsOldestAtTheLeft) {
  // The hit ends 0.6 s before the newest slot: half-way along the 1.2 s overview, 30 ms wide (about 10
  // columns; the look-ahead delays it by 3 ms, one column to the right).
  render(0.3, 0);
  render(0.03, 0.3f);
  render(0.6, 0);
  const auto canvas = learnPicture(false);
  const double y = yc + 0.3 * amp - 3;  // the lower half, clear of the threshold's label
  for (const int column : {150, 203, 300}) {
    EXPECT_TRUE(appkit::test::blank(canvas->at(px + column + 0.5, y))) << "column " << column;
  }
  // Input and output overlap: 1 - (1 - 0.24) (1 - 0.3) opaque.
  EXPECT_NEAR(canvas->at(px + 189 + 0.5, y).alpha, 119, 8);
  // Gain reduction hangs down from the plot's top edge during the hit, and not before it.
  EXPECT_TRUE(looksLike(canvas->at(px + 195 + 0.5, py + 2), kIce.PUSH, 30)) << canvas->at(px + 195.5, py + 2);
  EXPECT_TRUE(appkit::test::blank(canvas->at(px + 150 + 0.5, py + 2)));
}

TEST_P(LearnDisplayTest, TagsAreKeptInsideThePlot) {
  captureAHit();
  learnPicture(false);
  // The view glides towards a 2 s release: on the next frame the release marker lies far right of the
  // plot, and its tag stops at the plot's right edge.
  instance.setValue(SorvantaParam::Release, 2000);
  const auto canvas = learnPicture(false);
  const double tagY = pb - 24;
  EXPECT_TRUE(looksLike(canvas->at(px + pw - 1.5, tagY), kReleaseColour, 230)) << canvas->at(px + pw - 1.5, tagY);
  EXPECT_TRUE(appkit::test::blank(canvas->at(px + pw + 1.5, tagY))) << canvas->at(px + pw + 1.5, tagY);
}

TEST_P(LearnDisplayTest, RulerStopsBeforeThePillsOnThePanelAndNearThePlotEndInTheZoomWindow) {
  captureAHit();
  // ATTACK + RELEASE = 30.54 ms: a 50.9 ms window, so 10 ms steps 77 points apart from the trigger.
  instance.setValue(SorvantaParam::Attack, 10);
  instance.setValue(SorvantaParam::Release, 20.54f);
  const double ticks[] = {settledX(0.01, 10, 20.54), settledX(0.02, 10, 20.54), settledX(0.03, 10, 20.54),
                          settledX(0.04, 10, 20.54)};
  ASSERT_LT(ticks[0], 262);
  ASSERT_GT(ticks[1], 262);
  ASSERT_LT(ticks[1], sorvanta::kZoomBtn.minX());
  ASSERT_LT(ticks[2], px + pw - 10);
  ASSERT_GT(ticks[3], px + pw - 10);

  const auto tick = [&](const Canvas& canvas, double x) { return strongest(canvas, x, kRulerY, 0.5).alpha >= 60; };
  {
    const auto panel = learnPicture(false);
    EXPECT_TRUE(tick(*panel, ticks[0]));
    EXPECT_FALSE(tick(*panel, ticks[1])) << "left of the ZOOM pill, beyond the panel's limit";
  }
  const auto zoom = learnPicture(true);
  EXPECT_TRUE(tick(*zoom, ticks[0]));
  EXPECT_TRUE(tick(*zoom, ticks[1]));
  EXPECT_TRUE(tick(*zoom, ticks[2]));
  EXPECT_FALSE(tick(*zoom, ticks[3]));
}

TEST_P(LearnDisplayTest, ViewSnapsToANewCaptureAndThenGlides) {
  captureAHit();
  learnPicture(false);
  const double snapped = 0.130 / 0.6;
  auto state = sorvanta::detail::learnViewState(*pc);
  EXPECT_DOUBLE_EQ(state.spanSeconds, snapped);
  EXPECT_DOUBLE_EQ(state.centreSeconds, 0.065);
  EXPECT_EQ(state.lastCapture, 1);

  instance.setValue(SorvantaParam::Release, 290);  // ATTACK + RELEASE = 0.3 s
  learnPicture(false);
  state = sorvanta::detail::learnViewState(*pc);
  EXPECT_DOUBLE_EQ(state.spanSeconds, snapped + (0.5 - snapped) * 0.2);
  EXPECT_DOUBLE_EQ(state.centreSeconds, 0.065 + (0.15 - 0.065) * 0.2);

  // A capture the view has not seen yet (as after the next hit): straight to the target.
  sorvanta::detail::setLearnViewState(*pc, {state.spanSeconds, state.centreSeconds, 0});
  learnPicture(false);
  state = sorvanta::detail::learnViewState(*pc);
  EXPECT_DOUBLE_EQ(state.spanSeconds, 0.5);
  EXPECT_DOUBLE_EQ(state.centreSeconds, 0.15);
  EXPECT_EQ(state.lastCapture, 1);
}

TEST_P(LearnDisplayTest, ABlockThatCannotBeReadDrawsNothing) {
  auto orphan = oru::ui::rack::makePanel(nullptr, "displaytest", 330);
  const auto canvas = picture([&] { sorvanta::drawLearn(*orphan, false); });
  const Bitmap& b = canvas->bitmap;
  for (int y = 0; y < b.pixelsHigh(); y += 2) {
    for (int x = 0; x < b.pixelsWide(); x += 2) ASSERT_EQ(b.pixelAt(x, y).alpha, 0) << x << ", " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(BackingScales, LearnDisplayTest, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace display_test
