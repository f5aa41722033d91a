// The compressor's panel as data: its controls with their parameters, readouts and places, the meters the
// view polls, the LEARN, ZOOM, NEW HIT and ABOUT hot spots, and the product's drawing hooks, all on the
// rack. Ranges, defaults and tapers are the parameters' own (the product contract); the panel adds where
// each control sits and how its value reads. Everything here runs on the main thread.
#include "SorvantaPanel.h"

#include "PanelShared.h"
#include "PanelState.h"

#include <PanelController.h>
#include <rack/Rack.h>

#include <Parameters.h>
#include <Product.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace oru::ui::sorvanta {

bool gAbout = false;

}  // namespace oru::ui::sorvanta

namespace oru::ui {

namespace {

using namespace sorvanta;
using contract::Param;

constexpr int kIcePalette = 1;     // the palette every panel starts with, before its COLOR is read

// Times get fewer decimals as they grow: 0.50 ms, 10.0 ms, 120 ms.
std::string milliseconds(float ms) {
  if (ms < 1) return formatted("%.2f ms", ms);
  if (ms < 100) return formatted("%.1f ms", ms);
  return formatted("%.0f ms", ms);
}
std::string wholeDecibels(float db) { return formatted("%.0f dB", db); }
std::string decibels(float db) { return formatted("%.1f dB", db); }
std::string signedDecibels(float db) { return formatted("%+.1f dB", db); }
std::string ratio(float r) { return formatted("%.1f : 1", r); }
std::string percent(float pct) { return formatted("%.0f %%", pct); }
// The detector filter's lowest setting means no filter; anything within half a hertz of it reads so.
std::string highPass(float hz) {
  return hz < contract::row(Param::ScHpf).minValue + 0.5f ? std::string("OFF") : formatted("%.0f Hz", hz);
}

using Readout = std::string (*)(float);

struct KnobRow {
  uint32_t param;
  appkit::Point centre;
  double radius;  // points
  const char* label;
  Readout readout;
};

struct ButtonRow {
  uint32_t param;
  appkit::Point centre;
  const char* label;
};

// The faceplate: time constants on top, level below, the output column on the right.
const std::array<KnobRow, 8> kFaceKnobs{{
    {Param::Attack, {610, 122}, 21, "ATTACK", milliseconds},
    {Param::Release, {705, 122}, 21, "RELEASE", milliseconds},
    {Param::Knee, {800, 122}, 21, "KNEE", wholeDecibels},
    {Param::Threshold, kThrKnob, 21, "THRESHOLD", decibels},
    {Param::Ratio, {705, 252}, 21, "RATIO", ratio},
    {Param::ScHpf, {800, 252}, 21, "SC HPF", highPass},
    {Param::Output, kOutKnob, 21, "OUTPUT", signedDecibels},
    {Param::Mix, {899, 252}, 21, "MIX", percent},
}};

// The switch column beside the LCD, top to bottom.
const std::array<ButtonRow, 5> kFaceButtons{{
    {Param::AutoGain, {496, 100}, "AUTO GAIN"},
    {Param::AutoRelease, {496, 142}, "AUTO REL"},
    {Param::LookAhead, {496, 184}, "LOOK-AHEAD"},
    {Param::StereoLink, {496, 226}, "LINK"},
    {Param::MidSide, {496, 268}, "M / S"},
}};

const std::array<KnobRow, 2> kDrawerKnobs{{
    {Param::PeakCrest, {330, 396}, 19, "PEAK CREST", decibels},
    {Param::ReleasePeak, {440, 396}, 19, "RELEASE PEAK", milliseconds},
}};
constexpr ButtonRow kDeltaButton{Param::Delta, {565, 396}, "DELTA"};

constexpr double kFaceLabelSize = 8;
constexpr double kDrawerLabelSize = 7.5;
constexpr int32_t kKnobStyle = 5;
constexpr double kButtonScale = 0.85;
constexpr double kColorRowScale = 0.9;
constexpr double kColorRowSpacing = 1.3;

// The meters the display reads; each shows its parameter's default until the first poll.
constexpr std::array<uint32_t, 9> kMeters{
    Param::InL,        Param::InR,        Param::GainReduction, Param::OutPeak,   Param::OutRms,
    Param::OutLufs,    Param::AutoMakeup, Param::DetectorLevel, Param::MatchGain,
};

// The about page lies over the panel with its drawer open; a click anywhere on it closes the page.
constexpr appkit::Rect kAboutCloseArea{{0, 0}, {rack::kRackWidth, kPanelHeight + rack::kDrawerHeight}};

// A control on the parameter id, with the parameter's range and default.
Control bound(int32_t kind, uint32_t id, appkit::Point centre) {
  const contract::ParamRow& row = contract::row(id);
  Control c;
  c.kind = kind;
  c.param = id;
  c.x = centre.x;
  c.y = centre.y;
  c.minValue = row.minValue;
  c.maxValue = row.maxValue;
  c.defaultValue = row.defaultValue;
  return c;
}

Control knob(const KnobRow& row, double labelSize) {
  Control c = bound(kKnob, row.param, row.centre);
  c.size = row.radius;
  c.label = row.label;
  c.format = row.readout;
  c.logScale = contract::row(row.param).taper == contract::Taper::logarithmic;
  c.labelSize = labelSize;
  c.knobStyle = kKnobStyle;
  return c;
}

Control button(const ButtonRow& row) {
  Control c = bound(kLedButton, row.param, row.centre);
  c.size = kButtonScale;
  c.label = row.label;
  return c;
}

Control colorRow() {
  Control c = bound(kRadioRow, Param::Color, {790, 398});
  c.size = kColorRowScale;
  c.items = {"AMBER", "ICE", "GREEN", "RED"};
  c.itemSpacing = kColorRowSpacing;
  return c;
}

// Applies change to every control bound to the parameter id.
template <typename Change>
void forEachBound(PanelController& pc, uint32_t id, Change change) {
  for (Control& c : pc.controls) {
    if (c.param == id) change(c);
  }
}

// Writes like a host, through the instance; without one there is nothing to write to.
void write(const PanelController& pc, uint32_t id, float value) {
  if (pc.instance) pc.instance->setParameter(id, value);
}

bool learnOn(const PanelController& pc) { return pc.lookup(Param::Learn) >= 0.5f; }

void toggleLearn(PanelController& pc, appkit::Point) {
  write(pc, Param::Learn, pc.lookup(Param::Learn) < 0.5f ? 1.0f : 0.0f);
}

// A new value of LEARN HIT asks the engine to capture the next hit; the count wraps below its maximum.
void requestNewHit(PanelController& pc, appkit::Point) {
  const double wrap = contract::row(Param::LearnHit).maxValue;
  const double next = std::fmod(static_cast<double>(pc.lookup(Param::LearnHit)) + 1, wrap);
  write(pc, Param::LearnHit, static_cast<float>(next));
}

// The palette row of a COLOR value: the nearest item, halves upwards, kept to the palette rows.
int paletteIndex(float colorValue) {
  constexpr int kLastRow = static_cast<int>(kPals.size()) - 1;
  const double shifted = static_cast<double>(colorValue) + 0.5;
  if (!(shifted >= 0)) return 0;  // also for a value that is not a number
  if (shifted >= kLastRow) return kLastRow;
  return static_cast<int>(shifted);
}

// Follows the COLOR parameter: a new palette recolours the AUTO GAIN light and repaints the static layer,
// whose LCD glass is in the palette's colours. Each panel compares with its own palette, so panels with
// different COLOR settings leave each other alone.
bool followColor(PanelController& pc) {
  const int index = paletteIndex(pc.lookup(Param::Color));
  if (index == panelState(pc).curColor) return false;
  applyTheme(pc, index);
  const int32_t accent = kPals[static_cast<size_t>(index)].accent;
  forEachBound(pc, Param::AutoGain, [accent](Control& c) { c.ledColor = accent; });
  pc.staticImage.reset();
  return true;
}

}  // namespace

std::unique_ptr<PanelController> buildSorvantaPanel(std::unique_ptr<PanelInstance> instance) {
  using Spot = PanelController::HotSpot;

  std::unique_ptr<PanelController> pc =
      rack::makePanel(std::move(instance), contract::kProduct.panelKey, kPanelHeight);
  pc->attachment = std::make_unique<PanelState>();
  applyTheme(*pc, kIcePalette);
  // The drawer state is remembered, but the panel always opens closed.
  pc->drawerOpen = false;
  pc->meters.clear();
  for (uint32_t id : kMeters) pc->meters.emplace_back(id, contract::row(id).defaultValue);

  pc->drawStatic = &sorvanta::drawStatic;
  pc->drawDynamic = &sorvanta::drawDynamic;
  pc->drawOverlay = &sorvanta::drawAbout;
  pc->onPoll = &followColor;

  for (const KnobRow& row : kFaceKnobs) pc->controls.push_back(knob(row, kFaceLabelSize));
  forEachBound(*pc, Param::Output, [](Control& c) { c.bipolar = true; });
  for (const ButtonRow& row : kFaceButtons) pc->controls.push_back(button(row));
  // The AUTO GAIN light starts in the accent of the palette applied above.
  const int32_t accent = kPals[kIcePalette].accent;
  forEachBound(*pc, Param::AutoGain, [accent](Control& c) { c.ledColor = accent; });
  const size_t firstInDrawer = pc->controls.size();
  for (const KnobRow& row : kDrawerKnobs) pc->controls.push_back(knob(row, kDrawerLabelSize));
  pc->controls.push_back(button(kDeltaButton));
  pc->controls.push_back(colorRow());
  for (size_t i = firstInDrawer; i < pc->controls.size(); ++i) pc->controls[i].inDrawer = true;

  // ZOOM and NEW HIT belong to the LEARN display and act only while it is shown.
  pc->hotSpots.push_back(Spot{kLearnBtn, &toggleLearn, {}});
  pc->hotSpots.push_back(Spot{kZoomBtn, [](PanelController& c, appkit::Point) { openZoomWindow(c); }, &learnOn});
  pc->onClose = &sorvanta::closeZoomWindow;
  pc->hotSpots.push_back(Spot{kNewHitBtn, &requestNewHit, &learnOn});
  // The automatic settings own these knobs: AUTO RELEASE the peak release, AUTO GAIN the output gain.
  forEachBound(*pc, Param::ReleasePeak, [](Control& c) { c.lockParam = static_cast<int32_t>(Param::AutoRelease); });
  forEachBound(*pc, Param::Output, [](Control& c) { c.lockParam = static_cast<int32_t>(Param::AutoGain); });
  gAbout = false;
  pc->hotSpots.push_back(Spot{kAboutBtn, [](PanelController&, appkit::Point) { gAbout = true; },
                              [](const PanelController& c) { return !gAbout && c.drawerOpen; }});
  // Added last, so it lies over everything while the page is shown.
  pc->hotSpots.push_back(Spot{kAboutCloseArea, [](PanelController&, appkit::Point) { gAbout = false; },
                              [](const PanelController&) { return gAbout; }});
  return pc;
}

}  // namespace oru::ui
