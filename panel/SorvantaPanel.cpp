// The compressor's panel as data: its controls with their parameters, readouts and tapers, the meters the
// view polls, the LEARN, ZOOM, NEW HIT and ABOUT hot spots, and the product's drawing hooks, all on the
// rack. Everything here runs on the main thread.
#include "PanelShared.h"

#include <PanelBuilder.h>
#include <PanelController.h>
#include <rack/Rack.h>

#include <AudioToolbox/AudioToolbox.h>
#include <AudioToolbox/AudioUnitUtilities.h>

#include <array>
#include <memory>
#include <cmath>
#include <string>
#include <utility>

namespace oru::ui::sorvanta {

bool gAbout = false;

}  // namespace oru::ui::sorvanta

namespace oru::ui {

namespace {

using namespace sorvanta;

// The instance's parameter IDs this panel names (the row indices of the product's parameter table).
namespace param {
constexpr AudioUnitParameterID kThreshold = 0, kRatio = 1, kAttack = 2, kRelease = 3, kKnee = 4, kScHpf = 5,
                               kOutput = 6, kMix = 7, kAutoRelease = 8, kLookAhead = 9, kStereoLink = 10,
                               kMidSide = 11, kAutoGain = 12, kInL = 13, kInR = 14, kGainReduction = 15,
                               kOutPeak = 16, kOutRms = 17, kOutLufs = 18, kAutoMakeup = 21,
                               kDetectorLevel = 22, kMatchGain = 23, kPeakCrest = 24, kReleasePeak = 25,
                               kDelta = 26, kColor = 27, kLearn = 28, kLearnHit = 29;
}  // namespace param

constexpr const char* kPanelKey = "sorvanta";
constexpr int kIcePalette = 1;     // the palette every panel starts with, before its COLOR is read
constexpr int kPaletteCount = 4;
constexpr double kLearnHitWrap = 100000;  // LEARN HIT counts round below this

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
// The detector filter's lowest setting (20 Hz) means no filter.
std::string highPass(float hz) { return hz < 20.5f ? std::string("OFF") : formatted("%.0f Hz", hz); }

using Readout = std::string (*)(float);

struct KnobRow {
  AudioUnitParameterID param;
  appkit::Point centre;
  double radius;  // points
  const char* label;
  float minValue, maxValue, defaultValue;
  Readout readout;
  bool logScale;
};

struct ButtonRow {
  AudioUnitParameterID param;
  appkit::Point centre;
  const char* label;
  float defaultValue;
};

// The faceplate: time constants on top, level below, the output column on the right.
const std::array<KnobRow, 8> kFaceKnobs{{
    {param::kAttack, {610, 122}, 21, "ATTACK", 0.1f, 100, 10, milliseconds, true},
    {param::kRelease, {705, 122}, 21, "RELEASE", 10, 2000, 120, milliseconds, true},
    {param::kKnee, {800, 122}, 21, "KNEE", 0, 24, 8, wholeDecibels, false},
    {param::kThreshold, kThrKnob, 21, "THRESHOLD", -48, 0, -20, decibels, false},
    {param::kRatio, {705, 252}, 21, "RATIO", 1, 20, 2, ratio, true},
    {param::kScHpf, {800, 252}, 21, "SC HPF", 20, 500, 60, highPass, true},
    {param::kOutput, kOutKnob, 21, "OUTPUT", -12, 12, 0, signedDecibels, false},
    {param::kMix, {899, 252}, 21, "MIX", 0, 100, 100, percent, false},
}};

// The switch column beside the LCD, top to bottom.
const std::array<ButtonRow, 5> kFaceButtons{{
    {param::kAutoGain, {496, 100}, "AUTO GAIN", 0},
    {param::kAutoRelease, {496, 142}, "AUTO REL", 1},
    {param::kLookAhead, {496, 184}, "LOOK-AHEAD", 0},
    {param::kStereoLink, {496, 226}, "LINK", 1},
    {param::kMidSide, {496, 268}, "M / S", 0},
}};

const std::array<KnobRow, 2> kDrawerKnobs{{
    {param::kPeakCrest, {330, 396}, 19, "PEAK CREST", -3, 12, 3.2f, decibels, false},
    {param::kReleasePeak, {440, 396}, 19, "RELEASE PEAK", 10, 2000, 83, milliseconds, true},
}};
constexpr ButtonRow kDeltaButton{param::kDelta, {565, 396}, "DELTA", 0};

constexpr double kFaceLabelSize = 8;
constexpr double kDrawerLabelSize = 7.5;
constexpr int32_t kKnobStyle = 5;
constexpr double kButtonScale = 0.85;
constexpr double kColorRowScale = 0.9;
constexpr double kColorRowSpacing = 1.3;

// The meters the display reads, with what they show until the first poll.
const std::array<std::pair<uint32_t, float>, 9> kMeters{{
    {param::kInL, -60},
    {param::kInR, -60},
    {param::kGainReduction, 0},
    {param::kOutPeak, -60},
    {param::kOutRms, -60},
    {param::kOutLufs, -60},
    {param::kAutoMakeup, 0},
    {param::kDetectorLevel, -60},
    {param::kMatchGain, 0},
}};

// The about page lies over the panel with its drawer open; a click anywhere on it closes the page.
constexpr appkit::Rect kAboutCloseArea{{0, 0}, {rack::kRackWidth, kPanelHeight + rack::kDrawerHeight}};

Control knob(const KnobRow& row, double labelSize) {
  Control c;
  c.kind = kKnob;
  c.param = row.param;
  c.x = row.centre.x;
  c.y = row.centre.y;
  c.size = row.radius;
  c.label = row.label;
  c.minValue = row.minValue;
  c.maxValue = row.maxValue;
  c.defaultValue = row.defaultValue;
  c.format = row.readout;
  c.logScale = row.logScale;
  c.labelSize = labelSize;
  c.knobStyle = kKnobStyle;
  return c;
}

Control button(const ButtonRow& row) {
  Control c;
  c.kind = kLedButton;
  c.param = row.param;
  c.x = row.centre.x;
  c.y = row.centre.y;
  c.size = kButtonScale;
  c.label = row.label;
  c.minValue = 0;
  c.maxValue = 1;
  c.defaultValue = row.defaultValue;
  return c;
}

Control colorRow() {
  Control c;
  c.kind = kRadioRow;
  c.param = param::kColor;
  c.x = 790;
  c.y = 398;
  c.size = kColorRowScale;
  c.items = {"AMBER", "ICE", "GREEN", "RED"};
  c.minValue = 0;
  c.maxValue = 3;
  c.defaultValue = 1;
  c.itemSpacing = kColorRowSpacing;
  return c;
}

// Applies change to every control bound to the parameter id.
template <typename Change>
void forEachBound(PanelController& pc, AudioUnitParameterID id, Change change) {
  for (Control& c : pc.controls) {
    if (c.param == id) change(c);
  }
}

// Writes like a host: global scope, element 0, no listener left out.
void write(const PanelController& pc, AudioUnitParameterID id, float value) {
  const AudioUnitParameter parameter{pc.au, id, kAudioUnitScope_Global, 0};
  AUParameterSet(nullptr, nullptr, &parameter, value, 0);
}

bool learnOn(const PanelController& pc) { return pc.lookup(param::kLearn) >= 0.5f; }

void toggleLearn(PanelController& pc, appkit::Point) {
  write(pc, param::kLearn, pc.lookup(param::kLearn) < 0.5f ? 1.0f : 0.0f);
}

// A new value of LEARN HIT asks the engine to capture the next hit.
void requestNewHit(PanelController& pc, appkit::Point) {
  const double next = std::fmod(static_cast<double>(pc.lookup(param::kLearnHit)) + 1, kLearnHitWrap);
  write(pc, param::kLearnHit, static_cast<float>(next));
}

// The palette row of a COLOR value: the nearest item, halves upwards, kept to the four rows.
int paletteIndex(float colorValue) {
  const double shifted = static_cast<double>(colorValue) + 0.5;
  if (!(shifted >= 0)) return 0;  // also for a value that is not a number
  if (shifted >= kPaletteCount - 1) return kPaletteCount - 1;
  return static_cast<int>(shifted);
}

// Follows the COLOR parameter: a new palette recolours the AUTO GAIN light and repaints the static layer,
// whose LCD glass is in the palette's colours.
bool followColor(PanelController& pc) {
  const int index = paletteIndex(pc.lookup(param::kColor));
  if (index == curColor) return false;
  applyTheme(index);
  const int32_t accent = kPals[static_cast<size_t>(index)].accent;
  forEachBound(pc, param::kAutoGain, [accent](Control& c) { c.ledColor = accent; });
  pc.staticImage.reset();
  return true;
}

}  // namespace

std::unique_ptr<PanelController> buildSorvantaPanel(AudioUnit au) {
  using Spot = PanelController::HotSpot;

  applyTheme(kIcePalette);
  std::unique_ptr<PanelController> pc = rack::makePanel(au, kPanelKey, kPanelHeight);
  // The drawer state is remembered, but the panel always opens closed.
  pc->drawerOpen = false;
  pc->meters.assign(kMeters.begin(), kMeters.end());

  pc->drawStatic = &sorvanta::drawStatic;
  pc->drawDynamic = &sorvanta::drawDynamic;
  pc->drawOverlay = &sorvanta::drawAbout;
  pc->onPoll = &followColor;

  for (const KnobRow& row : kFaceKnobs) pc->controls.push_back(knob(row, kFaceLabelSize));
  forEachBound(*pc, param::kOutput, [](Control& c) { c.bipolar = true; });
  for (const ButtonRow& row : kFaceButtons) pc->controls.push_back(button(row));
  // The AUTO GAIN light starts in the accent of the palette applied above.
  const int32_t accent = kPals[kIcePalette].accent;
  forEachBound(*pc, param::kAutoGain, [accent](Control& c) { c.ledColor = accent; });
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
  forEachBound(*pc, param::kReleasePeak, [](Control& c) { c.lockParam = static_cast<int32_t>(param::kAutoRelease); });
  forEachBound(*pc, param::kOutput, [](Control& c) { c.lockParam = static_cast<int32_t>(param::kAutoGain); });
  gAbout = false;
  pc->hotSpots.push_back(Spot{kAboutBtn, [](PanelController&, appkit::Point) { gAbout = true; },
                              [](const PanelController& c) { return !gAbout && c.drawerOpen; }});
  // Added last, so it lies over everything while the page is shown.
  pc->hotSpots.push_back(Spot{kAboutCloseArea, [](PanelController&, appkit::Point) { gAbout = false; },
                              [](const PanelController&) { return gAbout; }});
  return pc;
}

}  // namespace oru::ui
