// The LEARN display: a scrolling overview of the last 1.2 s of input, output and gain reduction and,
// once the engine has captured a hit, the hit's envelope with markers at the present ATTACK and RELEASE
// and lines at the threshold. The learn block is fetched from the instance on every draw into the panel's
// own copy; it may mix two render slices, which only shows as a partly updated picture for one frame.
#include "PanelShared.h"

#include <LearnBlock.h>
#include <LearnProposal.h>
#include <Parameters.h>

#include <DrawHelpers.h>
#include <PanelController.h>

#include <AppKit/BezierPath.h>
#include <AppKit/Color.h>
#include <AppKit/Drawing.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace oru::ui::sorvanta {

namespace {

using contract::LearnBlock;
using contract::Param;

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

// A linear level as drawn: 0..1, with not-a-number as 0.
double level(float v) { return v > 0 ? std::min(static_cast<double>(v), 1.0) : 0.0; }

// Capture slot k of the fine (k = -400 .. 1999) and coarse (k = -1000 .. 2999) timelines.
float fineSample(const LearnBlock& b, int k) {
  return k < 0 ? b.preFine[k + contract::kPreFineSlots] : b.postFine[k];
}
float coarseSample(const LearnBlock& b, int k) {
  return k < 0 ? b.preCoarse[k + contract::kPreCoarseSlots] : b.postCoarse[k];
}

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

void drawOverview(const Palette& palette, const LearnBlock& b) {
  using contract::kOverviewSlots;
  const int pos = b.overviewPos;
  appkit::BezierPath reduction;
  reduction.moveTo({px, py});
  for (int i = 0; i < N; ++i) {
    const int s = ((i * kOverviewSlots / N + pos) % kOverviewSlots + kOverviewSlots) % kOverviewSlots;
    const double hIn = level(b.ovIn[s]) * amp;
    const double hOut = level(b.ovOut[s]) * amp;
    fill(appkit::makeRect(px + i, yc - hIn, 1, 2 * hIn), rgb(palette.PUSH, 0.24));
    fill(appkit::makeRect(px + i, yc - hOut, 1, 2 * hOut), rgb(palette.SEG, 0.3));
    const float gr = b.ovGr[s];
    reduction.lineTo({px + i, py + std::min(36.0, std::isfinite(gr) ? -2.6 * gr : 0.0)});
  }
  reduction.lineTo({px + pw, py});
  reduction.close();
  rgb(palette.PUSH, 0.18).setFill();
  reduction.fill();
}

// Moves the capture view: snaps on a new capture, then eases towards the window the present ATTACK and
// RELEASE call for (the trigger at a fifth of the width, the release point at four fifths).
void followTimeWindow(LearnViewState& view, int32_t hitCount, double attackMs, double releaseMs) {
  const double t = std::max((releaseMs + attackMs) / 1000, 0.005);
  const double span = t / 0.6, centre = t / 2;
  if (view.spanSeconds < 0 || hitCount != view.lastCapture) {
    view.spanSeconds = span;
    view.centreSeconds = centre;
    view.lastCapture = hitCount;
  }
  view.spanSeconds += (span - view.spanSeconds) * kEase;
  view.centreSeconds += (centre - view.centreSeconds) * kEase;
}

double timeX(const LearnViewState& view, double seconds) {
  return px + pw / 2 + (seconds - view.centreSeconds) / view.spanSeconds * pw;
}

void drawCapture(const Palette& palette, const LearnBlock& b, const LearnViewState& view) {
  using contract::kPostCoarseSlots, contract::kPostFineSlots, contract::kPreCoarseSlots, contract::kPreFineSlots;
  const double span = view.spanSeconds;
  const double x0 = timeX(view, 0);
  const auto fine = [&b](int k) { return fineSample(b, k); };
  const auto coarse = [&b](int k) { return coarseSample(b, k); };
  for (int i = 0; i < N; ++i) {
    const double t0 = view.centreSeconds - span / 2 + i * span / N;
    const double t1 = t0 + span / N;
    const double v = t1 <= 0.1 && t0 >= -0.02 && t1 - t0 < 0.001
                         ? peakOver(t0, t1, kFineSeconds, -kPreFineSlots, kPostFineSlots - 1, fine)
                         : peakOver(t0, t1, kCoarseSeconds, -kPreCoarseSlots, kPostCoarseSlots - 1, coarse);
    fill(appkit::makeRect(px + i, yc - v * amp, 1, 2 * v * amp), rgb(palette.SEG, x0 > px + i ? 0.35 : 0.9));
  }
}

void drawMarkers(const Palette& palette, const LearnViewState& view, const contract::LearnProposal& proposal,
                 const std::string& attackText) {
  const double x0 = timeX(view, 0);
  line({x0, py + 38}, {x0, pb - 6}, 2, rgb(palette.SEG));
  lcdTag("START", x0, py + 46, palette.SEG, px, px + pw);

  const double xa = timeX(view, proposal.attackSeconds), xr = timeX(view, proposal.releaseSeconds);
  dashedLine({xa, py + 56}, {xa, pb - 6}, 1.8, rgb(kAttackColour));
  dashedLine({xr, py + 56}, {xr, pb - 6}, 1.8, rgb(kReleaseColour));
  lcdTag("ATTACK " + attackText, xa + 30, pb - 8, kAttackColour, px, px + pw);
  lcdTag(formatted("RELEASE %.0f ms", proposal.releaseMs), xr, pb - 24, kReleaseColour, px, px + pw);
}

void drawTimeRuler(const Palette& palette, const LearnViewState& view, bool inZoomWindow) {
  constexpr double kSteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5};
  constexpr double kMinTickSpacing = 40;
  double step = 1;
  for (double s : kSteps) {
    if (s / view.spanSeconds * pw >= kMinTickSpacing) {
      step = s;
      break;
    }
  }
  const double limit = inZoomWindow ? px + pw - 10 : kZoomBtn.origin.x - 14;
  constexpr int kMaxTicks = 1000;  // only a view window far outside what ATTACK and RELEASE allow gets near it
  for (int n = 1; n <= kMaxTicks; ++n) {
    const double t = n * step;
    const double x = timeX(view, t);
    if (!(x < limit)) break;
    line({x, pb + 1}, {x, pb + 4}, 1, rgb(palette.SEG, 0.5));
    lcdText(formatted("%.0f", t * 1000), {x, pb + 9}, 6, palette.LABEL, false, 0.75, 0);
  }
}

void drawThresholdLines(const Palette& palette, double thresholdDb, double peakLevel) {
  const double h = std::min(peakLevel * amp, amp);
  for (double y : {yc - h, yc + h}) dashedLine({px, y}, {px + pw, y}, 1, rgb(palette.SEG, 0.75));
  lcdText(formatted("THRESHOLD %.1f", thresholdDb), {px + 4, yc - h - 7}, 6.5, palette.LABEL, true, 0.9, -1);
}

}  // namespace

void drawLearn(PanelController& pc, bool inZoomWindow) {
  PanelState& state = panelState(pc);
  LearnBlock& block = state.learn;
  if (!pc.instance || !pc.instance->learnBlock(block)) return;
  const Palette& palette = state.palette;

  const double thr = pc.lookup(Param::Threshold), ratio = pc.lookup(Param::Ratio);
  const double atk = pc.lookup(Param::Attack), rel = pc.lookup(Param::Release);
  const contract::LearnProposal proposal = contract::learnProposal(thr, pc.lookup(Param::PeakCrest), atk, rel);
  const std::string attackText = contract::learnAttackText(atk);

  lcdText("LEARN", {Lx + 12, Ly + 12}, 8, palette.LABEL, true, 0.85, -1);
  char header[128];
  std::snprintf(header, sizeof header, "THR %.1f   RATIO %.1f:1   ATK %s   REL %.0f ms", thr, ratio,
                attackText.c_str(), rel);
  lcdText(header, {Lx + Lw - 12, Ly + 12}, 7, palette.LABEL, true, 0.85, 1);

  drawOverview(palette, block);

  if (block.hitCount == 0) {
    lcdText("play something with a clear hit...", {px + pw / 2, yc}, 9, palette.LABEL, true, 0.8, 0);
  } else {
    LearnViewState& view = state.learnView;
    followTimeWindow(view, block.hitCount, atk, rel);
    drawCapture(palette, block, view);
    drawMarkers(palette, view, proposal, attackText);
    drawTimeRuler(palette, view, inZoomWindow);
  }

  drawThresholdLines(palette, thr, proposal.lineLevel);
  lcdText(formatted("GR %.1f", pc.lookup(Param::GainReduction)), {px + pw - 4, py + 8}, 7, kWhite, true, 1, 1);

  if (!inZoomWindow) {
    lcdPill(palette, kNewHitBtn, "NEW HIT", false);
    lcdPill(palette, kZoomBtn, "ZOOM", false);
  }
}

}  // namespace oru::ui::sorvanta
