// The rack every panel of the framework stands on: a 960-point-wide unit with a header strip (preset
// stepping, the preset menu, the update notice and the drawer tab) and an optional drawer below the
// faceplate. makePanel makes the controller with the header's hot spots; drawChrome paints the static
// chrome into the static layer; drawHeaderDynamic paints the header's changing parts every frame.
// Everything is in panel points (origin top left, y down) and runs on the main thread.
#pragma once

#include "PanelController.h"

#include <AppKit/BezierPath.h>
#include <AppKit/Geometry.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace oru::ui::rack {

inline constexpr double kRackWidth = 960;
inline constexpr double kHeaderHeight = 36;
inline constexpr double kDrawerHeight = 132;

// The header's hot spots.
inline constexpr appkit::Rect kPrev{{318, 7}, {24, 22}};      // previous preset
inline constexpr appkit::Rect kPreset{{346, 7}, {268, 22}};   // preset name and menu
inline constexpr appkit::Rect kNext{{618, 7}, {24, 22}};      // next preset
inline constexpr appkit::Rect kUpdate{{698, 8}, {118, 20}};   // update notice
inline constexpr appkit::Rect kDrawerBtn{{828, 7}, {96, 22}}; // drawer tab

// The name of the drawer state's user-defaults key (PanelController::key).
inline constexpr const char* kDrawerOpenName = "drawerOpen";

// The colours of one product's chrome: 0xRRGGBB; gradients run top to bottom.
struct Look {
  int32_t plateTop, plateMid, plateBottom;   // faceplate metal
  double plateGrain;                         // strength of the faceplate's brush texture and sheen
  int32_t bezel0, bezel1, bezel2, bezel3, bezel4;  // bezel at the stops 0, 0.2, 0.5, 0.85 and 1
  int32_t drawerTop, drawerMid, drawerBottom;  // drawer metal
  double drawerGrain;                        // strength of the drawer's brush texture and sheen
  int32_t drawerTitle;                       // drawer title
  int32_t engrave;                           // drawer subtitle and labels
  double edgeAlpha;                          // white highlight round the inner plate
  double shadeAlpha;                         // innermost ring of the inner plate's shadow
};

// A caption engraved in the drawer: its centre x (points) and its text.
using DrawerLabel = std::pair<double, std::string>;

// A new controller for instance (may be null): panel size {960, height} points, the drawer (132 points) in
// the state stored for key, and the header's five hot spots (previous, next, preset menu, drawer tab,
// update notice). The caller owns it.
std::unique_ptr<PanelController> makePanel(std::unique_ptr<PanelInstance> instance, const std::string& key,
                                           double height);

// Paints the static chrome of a panel of height points: header bar, brand, button wells and tab, body,
// faceplate with its brushed inner plate and, while pc's drawer is open, the drawer with its labels.
void drawChrome(const PanelController& pc, const Look& look, const std::vector<DrawerLabel>& drawerLabels,
                double height);

// Brushed metal inside path: a top-to-bottom gradient c1, c2, c3 over r, horizontal brush lines from a
// 32-bit xorshift generator started at seed (the same seed always gives the same texture) and a sheen;
// strength scales the texture and the sheen.
void brushedPlate(const appkit::BezierPath& path, const appkit::Rect& r, int32_t c1, int32_t c2, int32_t c3,
                  uint32_t seed, double strength);

// Paints the present preset's name (or "—") and, when a newer version is published, the update notice.
void drawHeaderDynamic(const PanelController& pc);

// What the preset menu does with its result: chosen is the item picked (-1: dismissed), current the
// present preset's position when the menu opened. Only a different item selects a preset.
void applyPresetMenuChoice(PanelController& pc, int chosen, int current);

}  // namespace oru::ui::rack
