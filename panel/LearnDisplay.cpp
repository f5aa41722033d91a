// The LEARN display: a scrolling overview of the last 1.2 s of input, output and gain reduction and,
// once the engine has captured a hit, the hit's envelope with markers at the present ATTACK and RELEASE
// and lines at the threshold. The learn block is fetched from the instance on every draw; it may mix
// two render slices, which only shows as a partly updated picture for one frame.
#include "DisplayDetail.h"
#include "PanelShared.h"

#include <LearnBlock.h>

#include <DrawHelpers.h>
#include <PanelController.h>

#include <AppKit/BezierPath.h>
#include <AppKit/Color.h>
#include <AppKit/Drawing.h>
#include <AudioToolbox/AudioToolbox.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace oru::ui::sorvanta {

namespace {

constexpr AudioUnitPropertyID kLearnProperty = 64102;  // the learn block, global scope, read-only

// Parameter IDs read here.
enum : uint32_t { kThreshold = 0, kRatio = 1, kAttack = 2, kRelease = 3, kGainReduction = 15, kPeakCrest = 24 };

// Geometry, panel points (derived from kLcd).
constexpr double Lx = kLcd.origin.x, Ly = kLcd.origin.y, Lw = kLcd.size.width, Lh = kLcd.size.height;
constexpr double px = Lx + 10, py = Ly + 22;  // plot area
constexpr double pw = Lw - 20, ph = Lh - 42;
constexpr double pb = py + ph;
constexpr double yc = py + ph / 2 + 14;       // envelope centre line
constexpr double amp = ph / 2 - 18;           // envelope half-height
constexpr int N = static_cast<int>(pw);       // one-unit plot columns

constexpr double kFineSeconds = 0.00005, kCoarseSeconds = 0.001;  // capture slot lengths
constexpr int32_t kAttackColour = 0xe07800, kReleaseColour = 0x7a3fc0, kWhite = 0xffffff;
constexpr double kEase = 0.2;  // share of the way to the target window the view moves per draw

// Process-wide display state, main thread only.
LearnBlock gLearn{};    // the last fetched learn block
double gVSpan = -1;     // seconds across the plot width
double gVCenter = -1;   // seconds at the middle of the plot
int32_t gLastCap = 0;   // hitCount the view last snapped to

// A linear level as drawn: 0..1, with not-a-number as 0.
double level(float v) { return v > 0 ? std::min(static_cast<double>(v), 1.0) : 0.0; }

// Capture slot k of the fine (k = -400 .. 1999) and coarse (k = -1000 .. 2999) timelines.
float fineSample(int k) { return k < 0 ? gLearn.preFine[k + kPreFineSlots] : gLearn.postFine[k]; }
float coarseSample(int k) { return k < 0 ? gLearn.preCoarse[k + kPreCoarseSlots] : gLearn.postCoarse[k]; }

// The largest sample of the slots covering t0 .. t1 (seconds from the trigger), 0 when there are none.
template <class Sample>
double peakOver(double t0, double t1, double slotSeconds, int first, int last, Sample sample) {
  const double lo = std::max(std::floor(t0 / slotSeconds), static_cast<double>(first));
  const double hi = std::min(std::floor(t1 / slotSeconds), static_cast<double>(last));
  if (!(lo <= hi)) return 0;
  double v = 0;
  for (int k = static_cast<int>(lo); k <= static_cast<int>(hi); ++k) v = std::max(v, level(sample(k)));
  return v;
}

void drawOverview() {
  const int pos = gLearn.overviewPos;
  appkit::BezierPath reduction;
  reduction.moveTo({px, py});
  for (int i = 0; i < N; ++i) {
    const int s = ((i * kOverviewSlots / N + pos) % kOverviewSlots + kOverviewSlots) % kOverviewSlots;
    const double hIn = level(gLearn.ovIn[s]) * amp;
    const double hOut = level(gLearn.ovOut[s]) * amp;
    fill(appkit::makeRect(px + i, yc - hIn, 1, 2 * hIn), rgb(PUSH, 0.24));
    fill(appkit::makeRect(px + i, yc - hOut, 1, 2 * hOut), rgb(SEG, 0.3));
    const float gr = gLearn.ovGr[s];
    reduction.lineTo({px + i, py + std::min(36.0, std::isfinite(gr) ? -2.6 * gr : 0.0)});
  }
  reduction.lineTo({px + pw, py});
  reduction.close();
  rgb(PUSH, 0.18).setFill();
  reduction.fill();
}

// Moves the capture view: snaps on a new capture, then eases towards the window the present ATTACK and
// RELEASE call for (the trigger at a fifth of the width, the release point at four fifths).
void followTimeWindow(double attackMs, double releaseMs) {
  const double t = std::max((releaseMs + attackMs) / 1000, 0.005);
  const double span = t / 0.6, centre = t / 2;
  if (gVSpan < 0 || gLearn.hitCount != gLastCap) {
    gVSpan = span;
    gVCenter = centre;
    gLastCap = gLearn.hitCount;
  }
  gVSpan += (span - gVSpan) * kEase;
  gVCenter += (centre - gVCenter) * kEase;
}

double timeX(double seconds) { return px + pw / 2 + (seconds - gVCenter) / gVSpan * pw; }

void drawCapture() {
  const double x0 = timeX(0);
  for (int i = 0; i < N; ++i) {
    const double t0 = gVCenter - gVSpan / 2 + i * gVSpan / N;
    const double t1 = t0 + gVSpan / N;
    const double v = t1 <= 0.1 && t0 >= -0.02 && t1 - t0 < 0.001
                         ? peakOver(t0, t1, kFineSeconds, -kPreFineSlots, kPostFineSlots - 1, fineSample)
                         : peakOver(t0, t1, kCoarseSeconds, -kPreCoarseSlots, kPostCoarseSlots - 1, coarseSample);
    fill(appkit::makeRect(px + i, yc - v * amp, 1, 2 * v * amp), rgb(SEG, x0 > px + i ? 0.35 : 0.9));
  }
}

void drawMarkers(double attackMs, double releaseMs, const std::string& attackText) {
  const double x0 = timeX(0);
  line({x0, py + 38}, {x0, pb - 6}, 2, rgb(SEG));
  lcdTag("START", x0, py + 46, SEG, px, px + pw);

  const double xa = timeX(attackMs / 1000), xr = timeX((attackMs + releaseMs) / 1000);
  dashedLine({xa, py + 56}, {xa, pb - 6}, 1.8, rgb(kAttackColour));
  dashedLine({xr, py + 56}, {xr, pb - 6}, 1.8, rgb(kReleaseColour));
  lcdTag("ATTACK " + attackText, xa + 30, pb - 8, kAttackColour, px, px + pw);
  lcdTag(formatted("RELEASE %.0f ms", releaseMs), xr, pb - 24, kReleaseColour, px, px + pw);
}

void drawTimeRuler(bool inZoomWindow) {
  constexpr double kSteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5};
  constexpr double kMinTickSpacing = 40;
  double step = 1;
  for (double s : kSteps) {
    if (s / gVSpan * pw >= kMinTickSpacing) {
      step = s;
      break;
    }
  }
  const double limit = inZoomWindow ? px + pw - 10 : kZoomBtn.origin.x - 14;
  constexpr int kMaxTicks = 1000;  // only a view window far outside what ATTACK and RELEASE allow gets near it
  for (int n = 1; n <= kMaxTicks; ++n) {
    const double t = n * step;
    const double x = timeX(t);
    if (!(x < limit)) break;
    line({x, pb + 1}, {x, pb + 4}, 1, rgb(SEG, 0.5));
    lcdText(formatted("%.0f", t * 1000), {x, pb + 9}, 6, LABEL, false, 0.75, 0);
  }
}

void drawThresholdLines(double thresholdDb, double peakLevel) {
  const double h = std::min(peakLevel * amp, amp);
  for (double y : {yc - h, yc + h}) dashedLine({px, y}, {px + pw, y}, 1, rgb(SEG, 0.75));
  lcdText(formatted("THRESHOLD %.1f", thresholdDb), {px + 4, yc - h - 7}, 6.5, LABEL, true, 0.9, -1);
}

}  // namespace

void drawLearn(PanelController& pc, bool inZoomWindow) {
  UInt32 size = kLearnBlockSize;
  if (AudioUnitGetProperty(pc.au, kLearnProperty, kAudioUnitScope_Global, 0, &gLearn, &size) != noErr ||
      size != kLearnBlockSize) {
    return;
  }

  const double thr = pc.lookup(kThreshold), ratio = pc.lookup(kRatio);
  const double atk = pc.lookup(kAttack), rel = pc.lookup(kRelease);
  const std::string attackText = formatted(atk < 1 ? "%.2f ms" : "%.0f ms", atk);

  lcdText("LEARN", {Lx + 12, Ly + 12}, 8, LABEL, true, 0.85, -1);
  char header[128];
  std::snprintf(header, sizeof header, "THR %.1f   RATIO %.1f:1   ATK %s   REL %.0f ms", thr, ratio,
                attackText.c_str(), rel);
  lcdText(header, {Lx + Lw - 12, Ly + 12}, 7, LABEL, true, 0.85, 1);

  drawOverview();
  const double peakLevel = std::pow(10.0, (thr + pc.lookup(kPeakCrest)) / 20);

  if (gLearn.hitCount == 0) {
    lcdText("play something with a clear hit...", {px + pw / 2, yc}, 9, LABEL, true, 0.8, 0);
  } else {
    followTimeWindow(atk, rel);
    drawCapture();
    drawMarkers(atk, rel, attackText);
    drawTimeRuler(inZoomWindow);
  }

  drawThresholdLines(thr, peakLevel);
  lcdText(formatted("GR %.1f", pc.lookup(kGainReduction)), {px + pw - 4, py + 8}, 7, kWhite, true, 1, 1);

  if (!inZoomWindow) {
    lcdPill(kNewHitBtn, "NEW HIT", false);
    lcdPill(kZoomBtn, "ZOOM", false);
  }
}

namespace detail {

LearnViewState learnViewState() { return {gVSpan, gVCenter, gLastCap}; }

void setLearnViewState(const LearnViewState& state) {
  gVSpan = state.spanSeconds;
  gVCenter = state.centreSeconds;
  gLastCap = state.lastCapture;
}

}  // namespace detail

}  // namespace oru::ui::sorvanta
