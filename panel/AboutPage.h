// The about page as data: every text, rule and row of the card with its place, so that the drawing and its
// tests read the same layout. drawAbout (PanelShared.h) draws it. Panel points (origin top left, y down);
// colours 0xRRGGBB. Main thread.
#pragma once

#include <AppKit/Geometry.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace oru::ui::sorvanta {

// One line of text: its left edge is at.x when alignment < 0, its right edge when > 0, its centre when 0;
// at.y is always its vertical centre.
struct AboutText {
  std::string text;
  appkit::Point at;
  double size = 9;  // points
  int32_t color = 0;
  bool bold = false;
  int alignment = -1;
};

// A straight segment with round caps from `from` to (toX, from.y), in ink at alpha.
struct AboutRule {
  appkit::Point from;
  double toX = 0;
  double width = 1;  // points
  double alpha = 1;
};

// A table row: a label on the left, a value on the right and, for results, a faint separator below.
struct AboutRow {
  AboutText label, value;
  bool separated = false;
  AboutRule separator;
};

struct AboutPageLayout {
  double pageHeight = 0;  // the dimmed area's height: the panel with the drawer if it is open
  appkit::Rect card;
  AboutText title;  // centred on title.at, in the title font
  AboutText subtitle, version;
  AboutRule reportRule;
  AboutText reportHeading;
  std::array<AboutText, 2> description;
  AboutText resultsHeading;
  std::array<AboutRow, 6> results;
  AboutText note;
  AboutRule creditsRule;
  AboutText creditsHeading;
  std::array<AboutRow, 2> credits;
  double wordmarkY = 0;  // vertical centre of the maker's wordmark, centred on the card
  AboutText hint;
};

// The page over a panel whose drawer is open or closed, with version as the version text.
AboutPageLayout aboutPageLayout(bool drawerOpen, std::string_view version);

// The "CFBundleShortVersionString" of the loaded bundle with bundleIdentifier, else of the bundle holding
// this code; "?" when neither has one. Reads the bundle on every call.
std::string aboutVersion(std::string_view bundleIdentifier);

}  // namespace oru::ui::sorvanta
