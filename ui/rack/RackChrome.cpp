// The static chrome of the rack: header bar and brand, the header's button wells and drawer tab, the body,
// the faceplate (shadowed bezel, brushed inner plate with an inner shadow and a highlight) and the drawer.
#include "DrawHelpers.h"
#include "Rack.h"

#include <AppKit/BezierPath.h>
#include <AppKit/Drawing.h>
#include <AppKit/Gradient.h>
#include <AppKit/GraphicsContext.h>
#include <Product.h>

namespace oru::ui::rack {

namespace {

constexpr const char* kDemiBold = "AvenirNext-DemiBold";
constexpr const char* kRegular = "AvenirNext-Regular";
constexpr double kHeaderTextY = 18;  // the header's text line, points from the top

// A seed must not be 0: the xorshift generator never leaves that state, and brushedPlate would
// draw its lines all black and equally faint. Two different values keep the drawer's texture from
// repeating the faceplate's.
constexpr uint32_t kPlateSeed = 0x2545F491;
constexpr uint32_t kDrawerSeed = 0x51F15E3D;

// The path is taken by value because setting the line width needs a mutable object, while callers
// pass const paths and temporaries.
void strokePath(appkit::BezierPath path, const appkit::Color& colour, double width) {
  path.setLineWidth(width);
  colour.setStroke();
  path.stroke();
}

void drawHeader(const PanelController& pc) {
  appkit::Gradient(rgb(0x222326), rgb(0x121315)).drawInRect(appkit::makeRect(0, 0, kRackWidth, kHeaderHeight), -90);
  // Centred half a point above the header's lower edge, so the 1-point line covers y 35 to 36 and
  // stays inside the header.
  line({0, kHeaderHeight - 0.5}, {kRackWidth, kHeaderHeight - 0.5}, 1, appkit::Color::black().withAlpha(0.8));

  textFont(contract::kProduct.maker, kDemiBold, {66, kHeaderTextY}, 12, rgb(0xEDE3CF), 3.5);
  textFont("VIVEV", kRegular, {134, kHeaderTextY}, 12, rgb(0x9C9486), 3.5);

  // A drawer height of 0 means the panel has no drawer; the tab's well and its caption are then
  // both left out.
  const bool hasDrawer = pc.drawerHeight > 0;
  for (const appkit::Rect& well : {kPrev, kPreset, kNext, kDrawerBtn}) {
    if (well == kDrawerBtn && !hasDrawer) continue;
    const appkit::BezierPath path = appkit::BezierPath::roundedRect(well, 5, 5);
    appkit::Gradient(rgb(0x0B0B0C), rgb(0x17181B)).drawInPath(path, -90);
    strokePath(path, appkit::Color::white().withAlpha(0.09), 0.8);
  }

  text(pc.theme, "◀", {kPrev.midX(), kHeaderTextY}, 9, rgb(0xBDB4A4), false, 0.6);
  text(pc.theme, "▶", {kNext.midX(), kHeaderTextY}, 9, rgb(0xBDB4A4), false, 0.6);
  if (hasDrawer) {
    textFont(pc.drawerOpen ? "ORU  ▴" : "ORU  ▾", kDemiBold, {kDrawerBtn.midX(), kHeaderTextY}, 10, rgb(0xF2A33A), 2.5);
  }
}

void drawFaceplate(const Look& look, double height) {
  rgb(0x0C0C0E).setFill();
  appkit::fillRect(appkit::makeRect(0, kHeaderHeight, kRackWidth, height - kHeaderHeight));

  // Leaves 8 points free at the sides, below the header and at the bottom: for a height of 400 the
  // face is 348 high and runs from y 44 to 392.
  const appkit::Rect face = appkit::makeRect(8, 44, 944, height - 52);
  const appkit::BezierPath facePath = appkit::BezierPath::roundedRect(face, 20, 20);
  const appkit::Gradient bezel({{rgb(look.bezel0), 0},
                                {rgb(look.bezel1), 0.2},
                                {rgb(look.bezel2), 0.5},
                                {rgb(look.bezel3), 0.85},
                                {rgb(look.bezel4), 1}});
  shadowed(6, 18, 0.9, [&] { bezel.drawInPath(facePath, -90); });
  strokePath(facePath, appkit::Color::black().withAlpha(0.85), 1);

  // The plate's corner radius is the face's 20 less the inset of 5, so the corners stay concentric
  // and the bezel is equally wide all round.
  const appkit::Rect plate = appkit::insetRect(face, 5, 5);
  const appkit::BezierPath platePath = appkit::BezierPath::roundedRect(plate, 15, 15);
  brushedPlate(platePath, plate, look.plateTop, look.plateMid, look.plateBottom, kPlateSeed, look.plateGrain);

  {
    // Inner shadow: rings growing fainter inwards, kept inside the plate.
    appkit::GraphicsStateScope state;
    platePath.addClip();
    // Ring k is inset by k points with radius 15 - k, which keeps the corners concentric. The
    // outermost ring has the full shadeAlpha and the last one 0.28 of it (1 - 0.18 * 4). Rings are
    // 2 points wide but 1 apart, so neighbours overlap.
    for (int k = 0; k <= 4; ++k) {
      const double radius = 15 - k;
      strokePath(appkit::BezierPath::roundedRect(appkit::insetRect(plate, k, k), radius, radius),
                 appkit::Color::black().withAlpha(look.shadeAlpha * (1 - 0.18 * k)), 2);
    }
  }
  // Stroked after the scope above has ended, so the clip no longer cuts off the outer half of the
  // line.
  strokePath(platePath, appkit::Color::white().withAlpha(look.edgeAlpha), 0.8);
}

void drawDrawer(const Look& look, const std::vector<DrawerLabel>& labels, double height) {
  // height is the panel's height without the drawer, so the drawer hangs below it: for 400 it
  // covers y 400 to 532.
  const appkit::Rect drawer = appkit::makeRect(0, height, kRackWidth, kDrawerHeight);
  brushedPlate(appkit::BezierPath::rect(drawer), drawer, look.drawerTop, look.drawerMid, look.drawerBottom, kDrawerSeed,
               look.drawerGrain);
  // The faceplate's shadow falling on the drawer's top edge.
  appkit::Gradient(appkit::Color::black().withAlpha(0.45), appkit::Color::black().withAlpha(0))
      .drawInRect(appkit::makeRect(0, height, kRackWidth, 12), -90);
  textFont("ORU DRAWER", kDemiBold, {110, height + 24}, 9, rgb(look.drawerTitle), 3.5);
  textFont("fine tuning", kRegular, {110, height + 39}, 8.5, rgb(look.engrave), 1);
  for (const auto& [x, caption] : labels) textFont(caption, kRegular, {x, height + 118}, 8, rgb(look.engrave), 0.4);
}

}  // namespace

// Later parts paint over earlier ones, so the open drawer goes last. The result depends on
// pc.drawerOpen, and a stored picture of it must be dropped when that changes, as toggleDrawer
// does.
void drawChrome(const PanelController& pc, const Look& look, const std::vector<DrawerLabel>& drawerLabels,
                double height) {
  drawHeader(pc);
  drawFaceplate(look, height);
  if (pc.drawerOpen) drawDrawer(look, drawerLabels, height);
}

}  // namespace oru::ui::rack
