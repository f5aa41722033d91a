// The panel as data, checked against its own tables: the controls in order with every setting, the ranges
// the instance reports, the readout texts, the polled meters, the hot spots after the rack's, and the
// drawing and life-cycle hooks.
#include "LayoutFixture.h"

#include <PanelShared.h>
#include <rack/Rack.h>

#include <AudioToolbox/AudioUnitProperties.h>
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace layout_test {
namespace {

using P = SorvantaParam;
namespace rack = oru::ui::rack;

// Expected values are written out as tables and compared with a freshly built panel, field by
// field and in order, so a change to the panel's layout needs the same change here. The control
// table is also tied to other sources: the ring centres the drawing uses and the ranges the
// instance reports. Readouts and hot spot states run as parametrised cases, calling a control's
// format function or asking whether a spot is enabled after LEARN, the drawer and the about flag
// are set. The last tests compare the stored hooks with the product's functions and the panel's
// instance with the fixture's unit.
struct ControlRow {
  int32_t kind;
  AudioUnitParameterID param;
  double x, y, size;
  const char* label;
  float minValue, maxValue, defaultValue;
  bool logScale;
  bool hasReadout;
  double labelSize;
  int32_t knobStyle;
  bool inDrawer;
  bool bipolar;
  int32_t lockParam;
  int32_t ledColor;
};

// One-letter names keep a control to one line of the table below; Y and N fill its bool columns.
constexpr int32_t K = oru::ui::kKnob, B = oru::ui::kLedButton, R = oru::ui::kRadioRow;
constexpr bool Y = true, N = false;

// kind, parameter, centre, size, label, min, max, default, log taper, readout, label size, knob style, in drawer,
// bipolar, lock parameter, LED colour
const ControlRow kControls[] = {
    {K, P::Attack,      610, 122, 21,   "ATTACK",       0.1f, 100,  10,   Y, Y, 8,   5,  N, N, -1,             -1},
    {K, P::Release,     705, 122, 21,   "RELEASE",      10,   2000, 120,  Y, Y, 8,   5,  N, N, -1,             -1},
    {K, P::Knee,        800, 122, 21,   "KNEE",         0,    24,   8,    N, Y, 8,   5,  N, N, -1,             -1},
    {K, P::Threshold,   610, 252, 21,   "THRESHOLD",    -48,  0,    -20,  N, Y, 8,   5,  N, N, -1,             -1},
    {K, P::Ratio,       705, 252, 21,   "RATIO",        1,    20,   2,    Y, Y, 8,   5,  N, N, -1,             -1},
    {K, P::ScHpf,       800, 252, 21,   "SC HPF",       20,   500,  60,   Y, Y, 8,   5,  N, N, -1,             -1},
    {K, P::Output,      899, 122, 21,   "OUTPUT",       -12,  12,   0,    N, Y, 8,   5,  N, Y, P::AutoGain,    -1},
    {K, P::Mix,         899, 252, 21,   "MIX",          0,    100,  100,  N, Y, 8,   5,  N, N, -1,             -1},
    {B, P::AutoGain,    496, 100, 0.85, "AUTO GAIN",    0,    1,    0,    N, N, 0,   -1, N, N, -1,             0x1c7db2},
    {B, P::AutoRelease, 496, 142, 0.85, "AUTO REL",     0,    1,    1,    N, N, 0,   -1, N, N, -1,             -1},
    {B, P::LookAhead,   496, 184, 0.85, "LOOK-AHEAD",   0,    1,    0,    N, N, 0,   -1, N, N, -1,             -1},
    {B, P::StereoLink,  496, 226, 0.85, "LINK",         0,    1,    1,    N, N, 0,   -1, N, N, -1,             -1},
    {B, P::MidSide,     496, 268, 0.85, "M / S",        0,    1,    0,    N, N, 0,   -1, N, N, -1,             -1},
    {K, P::PeakCrest,   330, 396, 19,   "PEAK CREST",   -3,   12,   3.2f, N, Y, 7.5, 5,  Y, N, -1,             -1},
    {K, P::ReleasePeak, 440, 396, 19,   "RELEASE PEAK", 10,   2000, 83,   Y, Y, 7.5, 5,  Y, N, P::AutoRelease, -1},
    {B, P::Delta,       565, 396, 0.85, "DELTA",        0,    1,    0,    N, N, 0,   -1, Y, N, -1,             -1},
    {R, P::Color,       790, 398, 0.9,  "",             0,    3,    1,    N, N, 0,   -1, Y, N, -1,             -1},
};

// The size is asserted before the loop because the table's index is used on the panel's list, and
// a shorter list would be read past its end.
TEST_F(PanelFixture, ControlsAreTheTableInOrderWithEverySetting) {
  ASSERT_EQ(pc->controls.size(), std::size(kControls));
  for (size_t i = 0; i < std::size(kControls); ++i) {
    const ControlRow& row = kControls[i];
    const Control& c = pc->controls[i];
    // Positions are counted from 1 in the trace. COLOR has an empty label, so its number alone
    // identifies it in a failure.
    SCOPED_TRACE("control " + std::to_string(i + 1) + " (" + row.label + ")");
    EXPECT_EQ(c.kind, row.kind);
    EXPECT_EQ(c.param, row.param);
    EXPECT_EQ(c.x, row.x);
    EXPECT_EQ(c.y, row.y);
    EXPECT_EQ(c.size, row.size);
    EXPECT_EQ(c.label, row.label);
    EXPECT_EQ(c.minValue, row.minValue);
    EXPECT_EQ(c.maxValue, row.maxValue);
    EXPECT_EQ(c.defaultValue, row.defaultValue);
    EXPECT_EQ(c.logScale, row.logScale);
    // Only the presence of a formatter is compared here; the texts it produces are checked by the
    // Readout cases.
    EXPECT_EQ(static_cast<bool>(c.format), row.hasReadout);
    EXPECT_EQ(c.labelSize, row.labelSize);
    // Buttons and the colour row carry -1, as they have no knob style.
    EXPECT_EQ(c.knobStyle, row.knobStyle);
    EXPECT_EQ(c.inDrawer, row.inDrawer);
    EXPECT_EQ(c.bipolar, row.bipolar);
    // -1 means that nothing locks the control; otherwise this is the parameter that does, as AUTO
    // GAIN does for OUTPUT and AUTO REL for RELEASE PEAK.
    EXPECT_EQ(c.lockParam, row.lockParam);
    EXPECT_EQ(c.ledColor, row.ledColor);
    // The order of the items is the meaning of the value: COLOR runs from 0 to 3, so AMBER is 0
    // and RED is 3. Adding an item means raising the parameter's maximum too.
    if (row.kind == R) {
      EXPECT_EQ(c.items, (std::vector<std::string>{"AMBER", "ICE", "GREEN", "RED"}));
      EXPECT_EQ(c.itemSpacing, 1.3);
    } else {
      EXPECT_TRUE(c.items.empty());
      EXPECT_EQ(c.itemSpacing, 1.0);
    }
  }
}

// The ring centres are constants apart from the control list, so moving THRESHOLD from 610, 252 or
// OUTPUT from 899, 122 without them would leave a ring behind.
TEST_F(PanelFixture, RingCentresAreTheKnobsTheyCircle) {
  EXPECT_EQ((appkit::Point{control(P::Threshold).x, control(P::Threshold).y}), sorvanta::kThrKnob);
  EXPECT_EQ((appkit::Point{control(P::Output).x, control(P::Output).y}), sorvanta::kOutKnob);
}

// The range and default of every control are those the instance reports for its parameter.
TEST_F(PanelFixture, ControlRangesAreTheParametersOwn) {
  for (const Control& c : pc->controls) {
    SCOPED_TRACE(c.label.empty() ? std::string("COLOR") : c.label);
    AudioUnitParameterInfo info{};
    // The size goes in as the room available and comes back as the bytes written, so it is set
    // afresh for each control.
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(instance.unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, c.param,
                                   &info, &size),
              noErr);
    // With this flag set the caller owns the name and must release it. The null test is needed
    // because CFRelease does not accept null. The numbers below are held in info itself and stay
    // valid afterwards.
    if ((info.flags & kAudioUnitParameterFlag_CFNameRelease) && info.cfNameString) CFRelease(info.cfNameString);
    EXPECT_EQ(c.minValue, info.minValue);
    EXPECT_EQ(c.maxValue, info.maxValue);
    EXPECT_EQ(c.defaultValue, info.defaultValue);
  }
}

// The text is compared whole, so the unit, the spacing and the sign are part of the expectation.
struct ReadoutCase {
  AudioUnitParameterID param;
  float value;
  const char* text;
};
void PrintTo(const ReadoutCase& c, std::ostream* os) { *os << "parameter " << c.param << " at " << c.value; }

class Readout : public PanelFixture, public ::testing::WithParamInterface<ReadoutCase> {};

TEST_P(Readout, FormatsTheValue) {
  const ReadoutCase& c = GetParam();
  const Control& knob = control(c.param);
  // Calling an empty std::function throws, so a control without a readout has to stop the test
  // here.
  ASSERT_TRUE(knob.format);
  EXPECT_EQ(knob.format(c.value), c.text);
}

// The cases sit on the points where the format changes. -47.96 rounds to -48.0 at one decimal,
// 20.49 still rounds to the lowest whole 20 and reads OFF, and 20.6 becomes 21 Hz. OUTPUT shows
// its sign even at zero, while PEAK CREST shows one just for negative values.
INSTANTIATE_TEST_SUITE_P(
    Cases, Readout,
    ::testing::Values(
        // Times: two decimals below 1 ms, one below 100 ms, none above.
        ReadoutCase{P::Attack, 0.1f, "0.10 ms"}, ReadoutCase{P::Attack, 0.5f, "0.50 ms"},
        ReadoutCase{P::Attack, 0.99f, "0.99 ms"}, ReadoutCase{P::Attack, 1, "1.0 ms"},
        ReadoutCase{P::Attack, 10, "10.0 ms"}, ReadoutCase{P::Attack, 99.5f, "99.5 ms"},
        ReadoutCase{P::Attack, 100, "100 ms"}, ReadoutCase{P::Release, 120, "120 ms"},
        ReadoutCase{P::Release, 2000, "2000 ms"}, ReadoutCase{P::ReleasePeak, 83, "83.0 ms"},
        ReadoutCase{P::Knee, 8, "8 dB"}, ReadoutCase{P::Threshold, -20, "-20.0 dB"},
        ReadoutCase{P::Threshold, -47.96f, "-48.0 dB"}, ReadoutCase{P::Ratio, 2, "2.0 : 1"},
        ReadoutCase{P::Ratio, 20, "20.0 : 1"},
        // The detector filter's lowest settings read as off.
        ReadoutCase{P::ScHpf, 20, "OFF"}, ReadoutCase{P::ScHpf, 20.49f, "OFF"}, ReadoutCase{P::ScHpf, 20.6f, "21 Hz"},
        ReadoutCase{P::ScHpf, 60, "60 Hz"}, ReadoutCase{P::ScHpf, 500, "500 Hz"},
        ReadoutCase{P::Output, 0, "+0.0 dB"}, ReadoutCase{P::Output, -12, "-12.0 dB"},
        ReadoutCase{P::Output, 12, "+12.0 dB"}, ReadoutCase{P::Mix, 100, "100 %"}, ReadoutCase{P::Mix, 0, "0 %"},
        ReadoutCase{P::PeakCrest, 3.2f, "3.2 dB"}, ReadoutCase{P::PeakCrest, -3, "-3.0 dB"}));

// Each pair is a parameter and the value held before the first reading: -60 for the levels, 0 for
// the gains. The vectors are compared whole, so order and count matter as well.
TEST_F(PanelFixture, MetersAreTheNinePolledReadingsWithTheirStartingValues) {
  const std::vector<std::pair<uint32_t, float>> expected{
      {P::InL, -60},    {P::InR, -60},        {P::GainReduction, 0}, {P::OutPeak, -60},  {P::OutRms, -60},
      {P::OutLufs, -60}, {P::AutoMakeup, 0}, {P::DetectorLevel, -60}, {P::MatchGain, 0}};
  EXPECT_EQ(pc->meters, expected);
}

// The close area comes last and covers the whole panel with its drawer, 960 x 462. LEARN stays
// enabled under the about page, yet a click there must only close the page, so the close area has
// to win where the two overlap.
TEST_F(PanelFixture, HotSpotsFollowTheRacksInTheirOrder) {
  const std::vector<appkit::Rect> expected{rack::kPrev,         rack::kNext,          rack::kPreset,
                                           rack::kDrawerBtn,    rack::kUpdate,        sorvanta::kLearnBtn,
                                           sorvanta::kZoomBtn,  sorvanta::kNewHitBtn, sorvanta::kAboutBtn,
                                           appkit::makeRect(0, 0, 960, 462)};
  ASSERT_EQ(pc->hotSpots.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pc->hotSpots[i].rect, expected[i]) << "hot spot " << i;
    EXPECT_TRUE(pc->hotSpots[i].action) << "hot spot " << i;
  }
  // Written out as numbers, the rectangles show the row of three: ZOOM ends at 276 + 46 = 322 and
  // NEW HIT at 326 + 54 = 380, each 4 points before its right neighbour.
  EXPECT_EQ(sorvanta::kLearnBtn, appkit::makeRect(384, 290, 48, 14));
  EXPECT_EQ(sorvanta::kNewHitBtn, appkit::makeRect(326, 290, 54, 14));
  EXPECT_EQ(sorvanta::kZoomBtn, appkit::makeRect(276, 290, 46, 14));
  EXPECT_EQ(sorvanta::kAboutBtn, appkit::makeRect(58, 396, 104, 22));
}

// The three flags are what the test sets; the array is what must follow, in the order of the
// rectangles in the test.
struct SpotState {
  const char* name;
  bool learn, drawerOpen, about;
  // Enabled: LEARN, ZOOM, NEW HIT, ABOUT, close.
  bool expected[5];
};
void PrintTo(const SpotState& s, std::ostream* os) { *os << s.name; }

class HotSpotEnabled : public PanelFixture, public ::testing::WithParamInterface<SpotState> {};

// All three inputs are set outright for each case, and the test makes no poll before asking, so a
// spot has to answer for the present state.
TEST_P(HotSpotEnabled, DependsOnLearnTheDrawerAndTheAboutPage) {
  const SpotState& s = GetParam();
  instance.setValue(P::Learn, s.learn ? 1.0f : 0.0f);
  pc->drawerOpen = s.drawerOpen;
  sorvanta::gAbout = s.about;
  const appkit::Rect rects[] = {sorvanta::kLearnBtn, sorvanta::kZoomBtn, sorvanta::kNewHitBtn, sorvanta::kAboutBtn,
                                appkit::makeRect(0, 0, 960, 462)};
  for (size_t i = 0; i < std::size(rects); ++i) EXPECT_EQ(enabled(rects[i]), s.expected[i]) << "hot spot " << i + 1;
}

// ABOUT needs the open drawer and a hidden page, so it goes off once the page is shown. The close
// area depends on the page alone: the last case keeps it enabled with the drawer closed, where the
// page could otherwise not be dismissed. ZOOM and NEW HIT follow LEARN even under the page.
INSTANTIATE_TEST_SUITE_P(
    States, HotSpotEnabled,
    ::testing::Values(SpotState{"Plain", false, false, false, {true, false, false, false, false}},
                      SpotState{"Learning", true, false, false, {true, true, true, false, false}},
                      SpotState{"DrawerOpen", false, true, false, {true, false, false, true, false}},
                      SpotState{"AboutShown", false, true, true, {true, false, false, false, true}},
                      SpotState{"AboutShownDrawerClosed", true, false, true, {true, true, true, false, true}}),
    CaseName());

// target() returns null unless the std::function holds exactly this function pointer type, so
// wrapping a hook in a lambda fails the assertion instead of dereferencing null.
TEST_F(PanelFixture, HooksAreTheProductsDrawingAndTheZoomWindowsClose) {
  using Draw = void (*)(PanelController&);
  ASSERT_TRUE(pc->drawStatic.target<Draw>());
  EXPECT_EQ(*pc->drawStatic.target<Draw>(), &sorvanta::drawStatic);
  ASSERT_TRUE(pc->drawDynamic.target<Draw>());
  EXPECT_EQ(*pc->drawDynamic.target<Draw>(), &sorvanta::drawDynamic);
  ASSERT_TRUE(pc->drawOverlay.target<Draw>());
  EXPECT_EQ(*pc->drawOverlay.target<Draw>(), &sorvanta::drawAbout);
  using Close = void (*)();
  ASSERT_TRUE(pc->onClose.target<Close>());
  EXPECT_EQ(*pc->onClose.target<Close>(), &sorvanta::closeZoomWindow);
  // This hook is checked for presence alone; what it does with COLOR is tested through polls
  // elsewhere.
  EXPECT_TRUE(pc->onPoll);
  // The view installs the resize.
  EXPECT_FALSE(pc->onResize);
}

// The drawer's height is kept apart from the panel's: 330 + 132 gives the 462 used by the close
// area. A change to either number has to reach that rectangle too.
TEST_F(PanelFixture, PanelIsTheRackUnitOfTheProduct) {
  EXPECT_EQ(pc->panelKey, "sorvanta");
  EXPECT_EQ(pc->width, 960);
  EXPECT_EQ(pc->height, 330);
  EXPECT_EQ(pc->drawerHeight, 132);
  // The cast gives null if the panel was built on another kind of instance, so it is asserted
  // before use. The last check then shows that the panel talks to the fixture's own unit and not
  // to a second one.
  const auto* unit = dynamic_cast<const oru::ui::AudioUnitPanelInstance*>(pc->instance.get());
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->unit(), instance.unit());
}

}  // namespace
}  // namespace layout_test
