// What the files of the compressor panel share: layout constants, the display palettes, the drawing
// entry points, and the two things that are one per process (the about page's flag and the zoom window).
// Everything else a panel draws with is its own (PanelState.h). Main thread only. Each file keeps its own
// helpers in an anonymous namespace.
#pragma once

#include "PanelState.h"

#include <PanelController.h>
#include <rack/Rack.h>

#include <AppKit/Color.h>
#include <AppKit/Font.h>
#include <AppKit/Geometry.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace oru::ui::sorvanta {

// Layout (panel points) ------------------------------------------------------------------------------
inline constexpr appkit::Point kThrKnob{610, 252};          // THRESHOLD knob and its LED ring
inline constexpr appkit::Point kOutKnob{899, 122};          // OUTPUT knob and its LED ring
inline constexpr appkit::Rect kLearnBtn{{384, 290}, {48, 14}};
inline constexpr appkit::Rect kNewHitBtn{{326, 290}, {54, 14}};
inline constexpr appkit::Rect kZoomBtn{{276, 290}, {46, 14}};
inline constexpr appkit::Rect kAboutBtn{{58, 396}, {104, 22}};  // inside the drawer
inline constexpr appkit::Rect kLcd{{26, 92}, {412, 216}};   // the LCD glass
inline constexpr double kPanelHeight = 330;

// Display palette (PanelArtwork.cpp) -------------------------------------------------------------------
// One row per COLOR item: 0 AMBER, 1 ICE, 2 GREEN, 3 RED.
struct PaletteRow {
  int32_t LCD0, LCD1, SEG, GRID, LABEL, accent, accent2, HOT, PUSH, EVENC;
};
extern const std::array<PaletteRow, 4> kPals;
extern const rack::Look kLook;

// The palette colours of row index, clamped to the table (below 0 is AMBER, above 3 RED).
Palette paletteOf(int index);
// Dresses pc's panel in row index: its palette, its theme (the product's light-grey controls with the
// row's accents) and its curColor, which keeps index as given, also out of range. Does not redraw.
void applyTheme(PanelController& pc, int index);
void drawStatic(PanelController& pc);
void groupBox(const appkit::Rect& r);
// alignment < 0 left, 0 centred, > 0 right; y is the vertical centre.
void lcdText(std::string_view text, appkit::Point p, double size, int32_t color, bool bold, double alpha,
             int alignment);
void lcdTag(std::string_view text, double x, double y, int32_t color, double leftLimit, double rightLimit);
// In the palette's SEG and LCD0.
void lcdPill(const Palette& palette, const appkit::Rect& r, std::string_view text, bool lit);

// Small drawing helpers every file of the panel uses (PanelArtwork.cpp) ---------------------------------
// printf-style text of one value.
std::string formatted(const char* pattern, double value);
// The font of that PostScript name, or the system font of the size at fallbackWeight when it is missing.
appkit::Font namedFont(const char* postScriptName, double size, appkit::FontWeight fallbackWeight);
void fill(const appkit::Rect& r, const appkit::Color& color);
// A straight line dashed 4 on, 3 off.
void dashedLine(appkit::Point a, appkit::Point b, double width, const appkit::Color& color);

// Live display (LiveDisplay.cpp) ------------------------------------------------------------------------
void drawDynamic(PanelController& pc);

// LEARN display and zoom window (LearnDisplay.cpp, ZoomWindow.cpp) -----------------------------------
// Fetches pc's instance's learn block into pc's own copy and draws it.
void drawLearn(PanelController& pc, bool inZoomWindow);
// Opens the zoom window (one per process) over pc's panel, showing pc's learn copy, or raises it when it
// is open.
void openZoomWindow(PanelController& pc);
// Closes the zoom window if one is open and forgets it (gZoomWin, gZoomDel).
void closeZoomWindow();

// About page (AboutPage.cpp) ------------------------------------------------------------------------
extern bool gAbout;  // the about page is shown; one flag for every panel of the process
void drawAbout(PanelController& pc);

}  // namespace oru::ui::sorvanta
