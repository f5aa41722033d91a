// The live display: everything on the panel that moves. Segment meters for input and gain reduction,
// the static transfer curve with the level dot, the TO EVEN overlay (smoothed output against input
// loudness), the readout column, the LED rings round the THRESHOLD and OUTPUT knobs, and the LEARN pill;
// with LEARN on the LCD shows the LEARN display instead of the meters. Reads parameters only; smooths
// and times in the panel's own state.
#include "PanelShared.h"

#include <Parameters.h>
#include <TransferLaw.h>

#include <DrawHelpers.h>
#include <PanelController.h>
#include <rack/Rack.h>

#include <AppKit/BezierPath.h>
#include <AppKit/Color.h>
#include <AppKit/Drawing.h>
#include <AppKit/Font.h>
#include <AppKit/GraphicsContext.h>
#include <AppKit/Text.h>
#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>

namespace oru::ui::sorvanta {

namespace {

using contract::Param;

// Geometry, panel points (derived from kLcd).
constexpr double Lx = kLcd.origin.x, Ly = kLcd.origin.y, Lw = kLcd.size.width, Lh = kLcd.size.height;
constexpr double gx = Lx + 56, gy = Ly + 26;  // transfer graph, top left
constexpr double S = Lh - 48;                 // its side
constexpr double gb = gy + S;                 // its bottom
constexpr double segTop = Ly + 30;            // top of the segment meters
constexpr double p = (Lh - 52) / 22;          // segment pitch
constexpr int kSegments = 22;
// The meters and the graph span the threshold's range, so the threshold always lies on the graph and its
// ring.
constexpr double kFloorDb = contract::row(Param::Threshold).minValue;
constexpr double kTopDb = contract::row(Param::Threshold).maxValue;
static_assert(kTopDb == 0, "the graph's top right corner is 0 dB in, 0 dB out");
// The output ring spans OUTPUT's range.
constexpr double kOutputMinDb = contract::row(Param::Output).minValue;
constexpr double kOutputMaxDb = contract::row(Param::Output).maxValue;
constexpr int32_t kInk = 0x23262b;            // unlit LED ring segments
constexpr int32_t kBlack = 0x000000;

constexpr double kActiveSeconds = 2;     // how long gain reduction keeps the TO EVEN overlay up
constexpr double kSmoothSeconds = 1.5;   // time constant of the readout smoothing
constexpr double kMaxStepSeconds = 0.5;  // the most one redraw advances it
constexpr double kFirstStep = 0.9987273661986602;  // 1 - e^(-10/1.5): the first call jumps to the target

double now(const PanelState& state) { return state.fixedClock ? *state.fixedClock : CFAbsoluteTimeGetCurrent(); }

// "-inf" at and below -59.5 dB, else one decimal.
std::string levelText(double db) { return db <= -59.5 ? "-inf" : formatted("%.1f", db); }

void strokeLine(appkit::Point a, appkit::Point b, double width, const appkit::Color& color,
                appkit::LineCap cap = appkit::LineCap::butt) {
  appkit::BezierPath path;
  path.moveTo(a);
  path.lineTo(b);
  path.setLineWidth(width);
  path.setLineCapStyle(cap);
  color.setStroke();
  path.stroke();
}

double graphX(double db) { return gx + (db - kFloorDb) * S / (kTopDb - kFloorDb); }
double graphY(double db) { return gb - (std::clamp(db, kFloorDb, kTopDb) - kFloorDb) * S / (kTopDb - kFloorDb); }

// A level's position 0..1 on the threshold's range (not clamped).
double onThresholdRange(double db) { return (db - kFloorDb) / (kTopDb - kFloorDb); }

// A position 0..1 along an LED ring to its angle: -135 to +135 degrees from straight up, clockwise.
double ringAngle(double t) { return t < 0 ? -135 : std::min(t, 1.0) * 270 - 135; }

appkit::Point onCircle(appkit::Point c, double degrees, double radius) {
  const double a = degrees * std::numbers::pi / 180;
  return {c.x + radius * std::sin(a), c.y - radius * std::cos(a)};
}

// 40-segment LED ring round c; colour maps a position 0..1 along the ring to the segment's colour.
void ledRing(appkit::Point c, const std::function<appkit::Color(double)>& colour) {
  constexpr int kRingSegments = 40;
  constexpr double kGap = 0.004, kRadius = 35;
  for (int i = 0; i < kRingSegments; ++i) {
    const appkit::Color segmentColour = colour((i + 0.5) / kRingSegments);
    const double t0 = static_cast<double>(i) / kRingSegments + kGap;
    const double t1 = static_cast<double>(i + 1) / kRingSegments - kGap;
    int n = static_cast<int>(std::abs(t1 - t0) * 60);
    if (n < 3) n = 2;
    appkit::BezierPath path;
    for (int j = 0; j <= n; ++j) {
      const appkit::Point q = onCircle(c, ringAngle(t0 + j * (t1 - t0) / n), kRadius);
      if (j == 0) {
        path.moveTo(q);
      } else {
        path.lineTo(q);
      }
    }
    path.setLineWidth(4.6);
    path.setLineCapStyle(appkit::LineCap::butt);
    segmentColour.setStroke();
    path.stroke();
  }
}

// A short radial tick between radius 31.5 and 38.5 at angle degrees.
void ringPointer(appkit::Point c, double degrees) {
  strokeLine(onCircle(c, degrees, 31.5), onCircle(c, degrees, 38.5), 1.6, rgb(kBlack), appkit::LineCap::round);
}

void drawThresholdRing(PanelController& pc, const Palette& palette) {
  const double det = onThresholdRange(pc.lookup(Param::DetectorLevel));
  const double thr = onThresholdRange(pc.lookup(Param::Threshold));
  ledRing(kThrKnob, [det, thr, hot = palette.HOT](double pos) {
    if (pos > det) return rgb(kInk, 0.18);
    if (pos > thr) return rgb(kBlack);
    return rgb(hot);
  });
  ringPointer(kThrKnob, ringAngle(thr));
}

// A gain's position 0..1 on OUTPUT's range: 0 below it, 1 above it.
double onOutputRange(double db) {
  return db < kOutputMinDb ? 0 : (std::min(db, kOutputMaxDb) - kOutputMinDb) / (kOutputMaxDb - kOutputMinDb);
}

void drawOutputRing(PanelController& pc) {
  const double out = pc.lookup(Param::Output);
  const double g = std::min(0.0, static_cast<double>(pc.lookup(Param::GainReduction)));
  const double a = onOutputRange(out);
  const double b = onOutputRange(out + g);
  ledRing(kOutKnob, [a, b](double pos) {
    if (b <= pos && pos <= a && a - b > 0.01) return rgb(kBlack);
    return rgb(kInk, 0.18);
  });
  ringPointer(kOutKnob, 0);
}

// One column of segments at x, width w; lit(i) says whether segment i (0 at the top) is lit.
template <class Lit>
void segmentColumn(const Palette& palette, double x, double w, Lit lit) {
  for (int i = 0; i < kSegments; ++i) {
    fill(appkit::makeRect(x, segTop + i * p + 1, w, p - 1.5), rgb(palette.SEG, lit(i) ? 0.9 : 0.12));
  }
}

// Lit segments of a meter: fraction 0..1 of the column (negative and not-a-number light none).
double litAmount(double fraction) { return fraction > 0 ? std::min(fraction, 1.0) * kSegments : 0; }

void drawInputMeter(const Palette& palette, double inL, double inR) {
  lcdText("IN", {Lx + 30, Ly + 16}, 8, palette.LABEL, true, 0.8, 0);
  for (const auto& [x, value] : {std::pair{Lx + 18, inL}, std::pair{Lx + 31, inR}}) {
    const double n = litAmount(onThresholdRange(value));
    segmentColumn(palette, x, 9, [n](int i) { return n > kSegments - 1 - i; });
  }
  lcdText(levelText(std::max(inL, inR)), {Lx + 31, Ly + Lh - 11}, 7.5, palette.LABEL, false, 0.8, 0);
}

void drawTransferGraph(PanelController& pc, const Palette& palette, double inputDb) {
  for (double t : {0.0, S / 4, S / 2, 3 * S / 4, S}) {
    strokeLine({gx + t, gy}, {gx + t, gb}, 0.5, rgb(palette.GRID, 0.6));
    strokeLine({gx, gy + t}, {gx + S, gy + t}, 0.5, rgb(palette.GRID, 0.6));
  }
  appkit::BezierPath frame = appkit::BezierPath::rect(appkit::makeRect(gx, gy, S, S));
  frame.setLineWidth(0.8);
  rgb(palette.SEG, 0.7).setStroke();
  frame.stroke();

  const double T = pc.lookup(Param::Threshold), R = pc.lookup(Param::Ratio), K = pc.lookup(Param::Knee);
  const auto curve = [T, R, K](double x) { return contract::transferOutputDb(x, T, R, K); };
  appkit::BezierPath curvePath;
  constexpr int kSteps = 120;
  for (int i = 0; i <= kSteps; ++i) {
    const double x = kFloorDb + i * (kTopDb - kFloorDb) / kSteps;
    const appkit::Point q{graphX(x), graphY(curve(x))};
    if (i == 0) {
      curvePath.moveTo(q);
    } else {
      curvePath.lineTo(q);
    }
  }
  curvePath.setLineWidth(1.8);
  rgb(palette.CURVE).setStroke();
  curvePath.stroke();

  strokeLine({graphX(T), gb}, {graphX(T), gb - 5}, 1, rgb(palette.CURVE, 0.8), appkit::LineCap::round);

  if (inputDb > kFloorDb + 0.5) {
    const double x = std::min(kTopDb, inputDb);
    const appkit::Point dot{graphX(x), graphY(curve(x))};
    rgb(palette.SEG).setFill();
    appkit::fillEllipseInRect(appkit::makeRect(dot.x - 3.5, dot.y - 3.5, 7, 7));
  }
  lcdText("IN dB", {gx + S / 2, gb + 9}, 6.5, palette.LABEL, false, 0.6, 0);
}

// The chevrons moving through the band [top, bottom] towards the target level.
void drawChevrons(const Palette& palette, double deficitDb, double top, double bottom, double t) {
  const double phase = std::fmod(t * 8, 9);
  const double dir = deficitDb > 0 ? -1 : 1;
  const double first = deficitDb > 0 ? bottom - phase : top + phase;
  constexpr double kPitch = 9;
  for (double x : {gx + 0.2 * S, gx + 0.42 * S, gx + 0.9 * S}) {
    for (double y = first; y >= top && y <= bottom; y += dir * kPitch) {
      if (!(top + 1 < y && y < bottom - 1)) continue;
      appkit::BezierPath chevron;
      chevron.moveTo({x - 4, y - 2.5 * dir});
      chevron.lineTo({x, y + 1.5 * dir});
      chevron.lineTo({x + 4, y - 2.5 * dir});
      chevron.setLineWidth(1.6);
      rgb(palette.PUSH).setStroke();
      chevron.stroke();
    }
  }
}

void drawToEven(const Palette& palette, const LiveDisplayState& live, double t) {
  if (!(live.outRmsDb > -47 && live.active)) return;
  appkit::GraphicsStateScope state;
  appkit::rectClip(appkit::makeRect(gx, gy, S, S));
  const double yOut = graphY(live.outRmsDb);
  if (std::abs(live.deficitDb) < 0.5) {
    strokeLine({gx, yOut}, {gx + S, yOut}, 2.6, rgb(palette.EVENC), appkit::LineCap::round);
    lcdText("EVEN", {gx + S - 4, yOut - 7}, 8, palette.EVENC, true, 1, 1);
    return;
  }
  const double yT = graphY(static_cast<double>(live.outRmsDb) + live.deficitDb);
  const double top = std::min(yT, yOut), bottom = std::max(yT, yOut);
  fill(appkit::makeRect(gx, top, S, bottom - top), rgb(palette.SEG, 0.1));
  drawChevrons(palette, live.deficitDb, top, bottom, t);
  dashedLine({gx, yT}, {gx + S, yT}, 1.2, rgb(palette.SEG, 0.7));
  strokeLine({gx, yOut}, {gx + S, yOut}, 1.6, rgb(palette.SEG), appkit::LineCap::round);
  lcdText("IN", {gx + 4, yT - 6}, 6.5, palette.LABEL, true, 0.8, -1);
  lcdText("OUT", {gx + 4, yOut + 6}, 6.5, palette.LABEL, true, 0.8, -1);

  const std::string value = formatted("%+.1f dB", live.deficitDb);
  const appkit::Font bold = appkit::Font::named("Menlo-Bold", 9).value_or(appkit::Font::boldSystem(9));
  const double w = appkit::sizeWithAttributes(value, {bold, appkit::Color::black(), 0}).width;
  const double xc = gx + 0.66 * S;
  const double yc = std::clamp((top + bottom) / 2, gy + 8, gb - 8);
  appkit::BezierPath pill = appkit::BezierPath::roundedRect(appkit::makeRect(xc - w / 2 - 4, yc - 7, w + 8, 14), 3, 3);
  rgb(palette.LCD0).setFill();
  pill.fill();
  pill.setLineWidth(0.8);
  rgb(palette.SEG, 0.6).setStroke();
  pill.stroke();
  lcdText(value, {xc, yc}, 9, palette.PUSH, true, 1, 0);
}

void drawGainReductionMeter(const Palette& palette, double grDb) {
  const double x = gx + S + 24;
  lcdText("GR", {x, Ly + 16}, 8, palette.LABEL, true, 0.8, 0);
  const double n = litAmount(grDb / -20);
  segmentColumn(palette, gx + S + 18, 12, [n](int i) { return n > i; });
  lcdText(formatted("%.1f", grDb), {x, Ly + Lh - 11}, 7.5, palette.LABEL, false, 0.8, 0);
}

void drawReadouts(PanelController& pc, const Palette& palette, const LiveDisplayState& live) {
  const double lx = gx + S + 50, rx = Lx + Lw - 12;
  const auto row = [lx, rx, &palette](double y, std::string_view name, const std::string& value) {
    lcdText(name, {lx, y}, 7.5, palette.LABEL, false, 0.75, -1);
    lcdText(value, {rx, y}, 10, palette.VALUE, true, 1, 1);
  };
  row(Ly + 22, "PEAK", levelText(pc.lookup(Param::OutPeak)));
  row(Ly + 40, "RMS", levelText(pc.lookup(Param::OutRms)));
  row(Ly + 58, "LUFS", levelText(pc.lookup(Param::OutLufs)));

  const auto divider = [lx, &palette](double y) {
    strokeLine({lx, y}, {Lx + Lw - 10, y}, 0.6, rgb(palette.LABEL, 0.3), appkit::LineCap::round);
  };
  divider(Ly + 72);
  lcdText("THRESHOLD", {(lx + rx) / 2, Ly + 88}, 8.5, palette.LABEL, true, 0.85, 0);
  lcdText(formatted("%.1f", pc.lookup(Param::Threshold)), {(lx + rx) / 2, Ly + 112}, 22, palette.SEG, true, 1, 0);
  divider(Ly + 130);

  const float deficit = live.deficitDb;
  const std::string toEven = !live.active ? "--" : std::abs(deficit) < 0.5 ? "EVEN" : formatted("%+.1f dB", deficit);
  row(Ly + 146, "TO EVEN", toEven);
  const bool autoGain = pc.lookup(Param::AutoGain) >= 0.5f;
  row(Ly + 164, autoGain ? "AUTO" : "GAIN",
      formatted("%+.1f", pc.lookup(autoGain ? Param::AutoMakeup : Param::Output)));
  const char* mode =
      pc.lookup(Param::MidSide) >= 0.5f ? "M/S" : pc.lookup(Param::StereoLink) >= 0.5f ? "LINK" : "DUAL";
  row(Ly + 182, "MODE", mode);
}

}  // namespace

void drawDynamic(PanelController& pc) {
  rack::drawHeaderDynamic(pc);

  PanelState& state = panelState(pc);
  LiveDisplayState& live = state.live;
  const double t = now(state);
  if (pc.lookup(Param::GainReduction) < -0.1f) live.lastCompSeconds = t;
  live.active = t - live.lastCompSeconds < kActiveSeconds;

  const double dt = t - live.lastDrawSeconds;
  const double k =
      live.lastDrawSeconds > 0 ? 1 - std::exp(-std::min(dt, kMaxStepSeconds) / kSmoothSeconds) : kFirstStep;
  live.lastDrawSeconds = t;
  live.outRmsDb += static_cast<float>((pc.lookup(Param::OutRms) - live.outRmsDb) * k);
  const double makeup = pc.lookup(Param::AutoGain) >= 0.5f ? pc.lookup(Param::AutoMakeup) : 0.0;
  const double target = pc.lookup(Param::MatchGain) - (pc.lookup(Param::Output) + makeup);
  live.deficitDb += static_cast<float>((target - live.deficitDb) * k);

  const Palette& palette = state.palette;
  if (pc.lookup(Param::Learn) >= 0.5f) {
    drawLearn(pc, false);
    lcdPill(palette, kLearnBtn, "LEARN", true);
  } else {
    lcdPill(palette, kLearnBtn, "LEARN", false);
    const double inL = pc.lookup(Param::InL), inR = pc.lookup(Param::InR);
    drawInputMeter(palette, inL, inR);
    drawTransferGraph(pc, palette, std::max(inL, inR));
    drawToEven(palette, live, t);
    drawGainReductionMeter(palette, pc.lookup(Param::GainReduction));
    drawReadouts(pc, palette, live);
  }

  drawThresholdRing(pc, palette);
  drawOutputRing(pc);
}

}  // namespace oru::ui::sorvanta
