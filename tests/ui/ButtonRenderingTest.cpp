// LED buttons and radio rows: lit states, the LED border, and their worked sizes.
#include "ControlGeometry.h"
#include "ControlRendering.h"
#include "PanelController.h"
#include "RenderingProbe.h"

#include <cmath>
#include <limits>

namespace oru::ui::test {
namespace {

using appkit::test::near;

// At k = 2 the body is 64 by 40 points, so around this centre it spans 8 to 72 across and 10 to 50
// down and fits the 80 by 80 canvas.
constexpr appkit::Point kCentre{40, 30};

class ButtonControl : public RenderingTest {
 protected:
  void SetUp() override {
    RenderingTest::SetUp();
    panel.theme = theme;
  }
  // For this kind size is a scale factor, not a radius: the body is 32 by 20 points at k = 1.
  static Control led(float value, double k) {
    Control c;
    c.kind = kLedButton;
    c.x = kCentre.x;
    c.y = kCentre.y;
    c.size = k;
    c.minValue = 0;
    c.maxValue = 1;
    c.value = value;
    c.label = "LINK";
    return c;
  }
  // The range starts at 1, not 0, so an item index taken from the value without subtracting the
  // minimum lights the wrong item.
  static Control radio(float value, double k, double spacing) {
    Control c;
    c.kind = kRadioRow;
    c.x = 80;
    c.y = 20;
    c.size = k;
    c.itemSpacing = spacing;
    c.items = {"LOW", "MID", "HIGH"};
    c.minValue = 1;
    c.maxValue = 3;
    c.value = value;
    return c;
  }
  // Built without an instance: each drawing takes its value from the Control handed to
  // drawControl.
  PanelController panel{nullptr, {160, 60}, "rendertest"};
};

TEST_P(ButtonControl, LedLightsFromHalfwayUp) {
  const double k = 2;
  const appkit::Point lens{kCentre.x, kCentre.y + 1.5 * k};  // below the glint
  const struct {
    float value;
    bool on;
  } cases[] = {{0.4f, false}, {0.5f, true}, {1.0f, true}, {0.0f, false}, {-0.4f, false},
               {std::numeric_limits<float>::quiet_NaN(), false}};
  // Each value gets a canvas of its own, so a lit lens from an earlier case cannot show through.
  // NaN counts as off, as does anything below 0.5.
  for (const auto& c : cases) {
    Canvas canvas(80, 80, scale());
    panel.drawControl(led(c.value, k));
    const Pixel p = canvas.at(lens);
    EXPECT_EQ(greenish(p), c.on) << "value " << c.value << ": " << p;
    if (!c.on) {
      EXPECT_LT(std::max({p.red, p.green, p.blue}), 0x48) << "value " << c.value << ": " << p;
    }
  }
}

TEST_P(ButtonControl, LedBorderTakesTheControlsColourAtScaledWidth) {
  const double k = 2;
  // 40 - 32 = 8, so the coloured border covers 6.4 to 9.6. The probes at 7.5, 8.5 and 9.25 fall
  // inside it, 10.5 falls on the face and 5.5 outside the button.
  const double edge = kCentre.x - 16 * k;  // left edge of the body, at its vertical middle
  {
    Canvas canvas(80, 80, scale());
    Control c = led(0, k);
    c.ledColor = 0x0000FF;
    panel.drawControl(c);
    // The colour must not outlast the control that set it, or the default button drawn below would
    // inherit the blue.
    EXPECT_EQ(ledBorderColor(), -1);
    // 1.6 k = 3.2 points wide, centred on the edge.
    EXPECT_TRUE(bluish(canvas.at(edge - 0.5, kCentre.y)));
    EXPECT_TRUE(bluish(canvas.at(edge + 0.5, kCentre.y)));
    EXPECT_TRUE(bluish(canvas.at(edge + 1.25, kCentre.y)));
    EXPECT_TRUE(near(canvas.at(edge + 2.5, kCentre.y), rgb(kCap), 12));
    EXPECT_FALSE(bluish(canvas.at(edge - 2.5, kCentre.y)));
  }
  Canvas canvas(80, 80, scale());
  panel.drawControl(led(0, k));
  // The default border is 0.8 points of translucent black, whatever the scale.
  const Pixel face = canvas.at(edge + 1.25, kCentre.y);
  EXPECT_TRUE(near(face, rgb(kCap), 12)) << face;
  // This border reaches from 7.6 to 8.4. At scale 1 a pixel is a whole point wide and the line
  // covers part of it, so the check asks for a modest darkening against the face instead of an
  // exact colour.
  const Pixel border = canvas.at(edge + 0.25, kCentre.y);
  EXPECT_LT(border.red + 20, face.red) << border;
  EXPECT_FALSE(bluish(canvas.at(edge + 0.25, kCentre.y)));
}

TEST_P(ButtonControl, RadioRowLightsTheItemAtValueMinusMinimum) {
  const double k = 1, spacing = 1.3;
  // Same centre, scale and spacing as radio() uses, so the probes follow the drawn items.
  const RadioRowLayout layout = radioRowLayout({80, 20}, 3, k, spacing);
  const struct {
    float value;
    int lit;  // -1: none
  } cases[] = {{1, 0}, {2, 1}, {3, 2}, {2.4f, 1}, {2.5f, 2}, {7, -1}, {0, -1},
               {std::numeric_limits<float>::quiet_NaN(), -1}};
  // The offset from the minimum is rounded: 2.4 gives 1.4 and lights item 1, 2.5 gives 1.5 and
  // lights item 2. An offset outside 0 to 2, such as 6 for the value 7, lights nothing instead of
  // the nearest item.
  for (const auto& c : cases) {
    Canvas canvas(160, 50, scale());
    panel.drawControl(radio(c.value, k, spacing));
    for (int j = 0; j < 3; ++j) {
      // Between the item's top edge and its text.
      const appkit::Point probe{layout.itemCentre(j).x, layout.itemCentre(j).y - 6.5 * k};
      const Pixel p = canvas.at(probe);
      EXPECT_EQ(greenish(p), j == c.lit) << "value " << c.value << ", item " << j << ": " << p;
      if (j != c.lit) {
        EXPECT_TRUE(near(p, rgb(kCap), 12)) << "value " << c.value << ", item " << j << ": " << p;
      }
    }
  }
}

// The expected sizes follow from k = 0.85: 32 k = 27.2 wide, 20 k = 17 high, and the label centred
// 20 k = 17 below the middle. The label size is 8 times k, with k held at 0.9 or more.
TEST(ButtonLayout, LedButtonGivesTheWorkedSizes) {
  const LedButtonLayout l = ledButtonLayout({100, 50}, 0.85);
  EXPECT_NEAR(l.body.size.width, 27.2, 1e-9);
  EXPECT_NEAR(l.body.size.height, 17, 1e-9);
  EXPECT_NEAR(l.body.midX(), 100, 1e-9);
  EXPECT_NEAR(l.body.midY(), 50, 1e-9);
  EXPECT_NEAR(l.labelSize, 7.2, 1e-9);
  EXPECT_NEAR(l.labelCentre.y - 50, 17, 1e-9);
  EXPECT_NEAR(ledButtonLayout({0, 0}, 0.5).labelSize, 7.2, 1e-9);  // labels stop shrinking at 0.9
  EXPECT_NEAR(ledButtonLayout({0, 0}, 1.5).labelSize, 12, 1e-9);
}

TEST(ButtonLayout, RadioRowGivesTheWorkedSizesAndMatchesTheHitGeometry) {
  const RadioRowLayout l = radioRowLayout({200, 40}, 4, 0.9, 1.3);
  EXPECT_NEAR(l.item.width, 32.76, 1e-9);
  EXPECT_NEAR(l.item.height, 16.2, 1e-9);
  EXPECT_NEAR(l.pitch, 39.78, 1e-9);
  EXPECT_NEAR(l.textSize, 7.65, 1e-9);
  EXPECT_NEAR(l.itemCentre(0).x, 200 - 1.5 * 39.78, 1e-9);
  EXPECT_NEAR(l.itemRect(3).midX(), 200 + 1.5 * 39.78, 1e-9);

  Control c;
  c.kind = kRadioRow;
  c.x = 200;
  c.size = 0.9;
  c.itemSpacing = 1.3;
  c.items = {"A", "B", "C", "D"};
  // Drawing and hit testing work out the item centres separately. If they drifted apart, a click
  // would choose a different item from the one under the pointer.
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(geometry::radioItemX(c, j), l.itemCentre(j).x, 1e-9) << j;
}

INSTANTIATE_TEST_SUITE_P(Scales, ButtonControl, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace oru::ui::test
