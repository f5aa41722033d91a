// The about page: a card over the whole panel with the product's title and version, the measurement report
// and its results, the credits and the maker's wordmark; and the ABOUT button in the drawer that opens it.
// Drawn as the controller's overlay, after the controls.
#include "AboutPage.h"

#include "PanelShared.h"

#include <DrawHelpers.h>
#include <Product.h>

#include <AppKit/BezierPath.h>
#include <AppKit/Bundle.h>
#include <AppKit/Drawing.h>
#include <AppKit/Font.h>
#include <AppKit/Gradient.h>
#include <AppKit/Text.h>

#include <algorithm>
#include <optional>

namespace oru::ui::sorvanta {

namespace {

// Draws the ABOUT button and, while gAbout is set, a dimming layer with a card of text over the
// panel. drawAbout is the entry point: it looks up the version, has aboutPageLayout turn it and
// the drawer state into positioned texts and rules, and passes that layout to drawPage. Positions
// are worked out afresh on each draw and nothing is kept between draws. Painting runs from back to
// front, so the order of the calls decides what covers what.
constexpr int32_t kInk = 0x23262b;
constexpr int32_t kGrey = 0x6a6f76;

// These figures depend on each other: 180 + 600 / 2 gives kCentreX = 480, and kLeft and kRight
// both lie 34 points inside the card's edges. Moving or resizing the card means changing them
// together.
constexpr double kCardX = 180, kCardWidth = 600, kCardHeight = 444, kCardRadius = 12;
constexpr double kLeft = 214, kIndent = 224, kRight = 746;  // text columns and rule ends
constexpr double kCentreX = 480;

constexpr const char* kTitleFont = "Futura-Bold";
constexpr const char* kButtonFont = "AvenirNext-DemiBold";
constexpr const char* kBoldFont = "AvenirNext-DemiBold";
constexpr const char* kRegularFont = "AvenirNext-Regular";
constexpr const char* kWordmarkBoldFont = "AvenirNext-Bold";

// The layout loop runs over page.description.size() and indexes this array, so its length must
// match the std::array in AboutPageLayout. The same holds for kResults.
constexpr const char* kDescription[2] = {
    "Dynamics: two-branch peak / RMS detector, fitted to a reference mastering compressor by offline",
    "measurement (step responses at 0.04\u2013100 ms attack, \u221220 and \u221248 dB threshold, drum loops).",
};

struct Pair {
  const char* label;
  const char* value;
};
constexpr Pair kResults[6] = {
    {"Attack / release step response vs reference", "typ. \u2264 0.5 dB"},
    {"Gain reduction on drum loops vs reference (mean)", "0.45 dB"},
    {"THD, 1 kHz sine, 3 dB gain reduction", "0.003 %"},
    {"Below threshold", "bit-transparent"},
    {"Stress test: 480 random runs, 44.1\u2013192 kHz, all extremes", "0 failures"},
    {"Never boosts without AUTO GAIN \u00b7 no overs from AUTO GAIN", "verified"},
};
constexpr Pair kCredits[2] = {
    {"Concept, sound design & listening tests", "the SORVANTA sound team"},
    {"DSP & software development", "the SORVANTA developers"},
};

// Anchors the lookup of the bundle that holds this code.
const char kCodeAnchor = 0;

AboutText ink(std::string text, appkit::Point at, double size, bool bold, int alignment = -1) {
  return AboutText{std::move(text), at, size, kInk, bold, alignment};
}

// Label and value share one vertical centre. The separator sits 8 points below it, about midway to
// the next result row 17 points down. Without separated, the separator keeps its default values
// and is not meant to be drawn.
AboutRow row(const Pair& pair, double y, bool separated) {
  AboutRow r{ink(pair.label, {kIndent, y}, 9, false), ink(pair.value, {kRight, y}, 9, true, 1), separated, {}};
  if (separated) r.separator = AboutRule{{kIndent, y + 8}, kRight, 0.5, 0.15};
  return r;
}

// One line of the page's own text style: AvenirNext at the size, opaque, no kerning; placed by alignment
// with its vertical centre on at.y.
void aboutText(const AboutText& t) {
  if (t.text.empty()) return;
  const appkit::FontWeight weight = t.bold ? appkit::FontWeight::bold : appkit::FontWeight::regular;
  const appkit::TextAttributes attributes{namedFont(t.bold ? kBoldFont : kRegularFont, t.size, weight),
                                          rgb(t.color), 0};
  const appkit::Size box = appkit::sizeWithAttributes(t.text, attributes);
  // at.x is an edge or the centre, while drawing needs the left edge. A text 40 wide at x = 746
  // starts at 706 when right-aligned and at 726 when centred.
  const double left = t.alignment < 0 ? t.at.x : t.alignment > 0 ? t.at.x - box.width : t.at.x - box.width / 2;
  appkit::drawAtPoint(t.text, {left, t.at.y - box.height / 2}, attributes);
}

void rule(const AboutRule& r) { line(r.from, {r.toX, r.from.y}, r.width, rgb(kInk, r.alpha)); }

void fillAndStroke(const appkit::BezierPath& path, int32_t top, int32_t bottom, double strokeAlpha,
                   double strokeWidth) {
  appkit::Gradient(rgb(top), rgb(bottom)).drawInPath(path, -90);
  // The path is const, so the line width is set on a copy. Stroking after the fill keeps the
  // gradient from covering the inner half of the outline.
  appkit::BezierPath outline = path;
  outline.setLineWidth(strokeWidth);
  rgb(kInk, strokeAlpha).setStroke();
  outline.stroke();
}

void drawButton() {
  fillAndStroke(appkit::BezierPath::roundedRect(kAboutBtn, 5, 5), 0xf4f5f6, 0xc9cdd3, 0.6, 0.8);
  textFont("ABOUT", kButtonFont, {kAboutBtn.midX(), kAboutBtn.midY()}, 9, rgb(kInk), 2);
}

// "TORLAV VIVEV": two pieces in their own fonts, the pair centred on x as one.
void drawWordmark(double x, double y) {
  const appkit::TextAttributes first{namedFont(kWordmarkBoldFont, 13, appkit::FontWeight::bold), rgb(kInk), 4};
  const appkit::TextAttributes second{namedFont(kRegularFont, 13, appkit::FontWeight::regular), rgb(kGrey), 4};
  const appkit::Size firstBox = appkit::sizeWithAttributes("TORLAV", first);
  const appkit::Size secondBox = appkit::sizeWithAttributes(" VIVEV", second);
  // The leading space of the second piece forms the gap and counts towards the width. With widths
  // 70 and 50 around x = 480, the first piece starts at 420 and the second at 490.
  const double left = x - (firstBox.width + secondBox.width) / 2;
  // Both pieces take their top from the first one's height, so they start level even if their
  // heights differ.
  const double top = y - firstBox.height / 2;
  appkit::drawAtPoint("TORLAV", {left, top}, first);
  appkit::drawAtPoint(" VIVEV", {left + firstBox.width, top}, second);
}

void drawPage(const AboutPageLayout& page) {
  // The dimming must come before the card, or it would darken the card as well.
  rgb(0x000000, 0.55).setFill();
  appkit::fillRect(appkit::makeRect(0, 0, rack::kRackWidth, page.pageHeight));
  fillAndStroke(appkit::BezierPath::roundedRect(page.card, kCardRadius, kCardRadius), 0xf2f3f4, 0xdadde1, 0.5, 1);

  // The title bypasses aboutText, which knows just the two AvenirNext fonts. Its bold and
  // alignment fields are not read here.
  textFont(page.title.text, kTitleFont, page.title.at, page.title.size, rgb(page.title.color), 3);
  aboutText(page.subtitle);
  aboutText(page.version);

  rule(page.reportRule);
  aboutText(page.reportHeading);
  for (const AboutText& t : page.description) aboutText(t);
  aboutText(page.resultsHeading);
  for (const AboutRow& r : page.results) {
    aboutText(r.label);
    aboutText(r.value);
    if (r.separated) rule(r.separator);
  }
  aboutText(page.note);
  rule(page.creditsRule);
  aboutText(page.creditsHeading);
  // Credits are drawn without looking at separated, so setting it on a credit row draws no line.
  for (const AboutRow& r : page.credits) {
    aboutText(r.label);
    aboutText(r.value);
  }
  drawWordmark(kCentreX, page.wordmarkY);
  aboutText(page.hint);
}

}  // namespace

AboutPageLayout aboutPageLayout(bool drawerOpen, std::string_view version) {
  AboutPageLayout page;
  page.pageHeight = kPanelHeight + (drawerOpen ? rack::kDrawerHeight : 0);
  // Centred on the page where it fits; a card taller than the page keeps its top in view.
  const double top = std::max(page.pageHeight / 2 - kCardHeight / 2, 8.0);
  // The minimum of 8 takes effect below a page height of 460: a height of 600 gives 300 - 222 =
  // 78, while 440 would give -2 and is raised to 8.
  page.card = appkit::makeRect(kCardX, top, kCardWidth, kCardHeight);

  const double head = top + 36;
  page.title = ink("SORVANTA", {292, head}, 22, true, 0);
  page.subtitle = AboutText{"TRANSPARENT MASTERING COMPRESSOR \u00b7 64-BIT", {384, head - 5}, 8, kGrey, true, -1};
  page.version = ink("Version " + std::string(version), {384, head + 8}, 9, true);

  // From here y is a running vertical centre, so a changed step shifts everything below it down to
  // the last credit.
  double y = head + 30;
  page.reportRule = AboutRule{{kLeft, y}, kRight, 0.8, 0.4};
  y += 18;
  page.reportHeading = ink("MEASUREMENT REPORT", {kLeft, y}, 10, true);
  y += 18;
  for (std::size_t i = 0; i < page.description.size(); ++i) {
    page.description[i] = ink(kDescription[i], {kLeft, y}, 8.5, false);
    y += 13;
  }
  // The loop has already moved y one line past the last description, so the heading lands 13 + 6 =
  // 19 points below that line.
  y += 6;
  page.resultsHeading = AboutText{"Results", {kLeft, y}, 8.5, kGrey, true, -1};
  for (std::size_t i = 0; i < page.results.size(); ++i) {
    // The first row stands 18 below the heading and the rest 17 apart, which puts the six rows at
    // top + 152 to top + 237.
    y += i == 0 ? 18 : 17;
    page.results[i] = row(kResults[i], y, true);
  }
  y += 21;
  page.note = ink("LEARN and ZOOM are display only: the sound is bit-identical with them on or off.  Measured "
                  "2026-10-24.",
                  {kLeft, y}, 8.5, false);
  y += 18;
  page.creditsRule = AboutRule{{kLeft, y}, kRight, 0.8, 0.4};
  y += 18;
  page.creditsHeading = ink("CREDITS", {kLeft, y}, 10, true);
  y += 18;
  page.credits[0] = row(kCredits[0], y, false);
  y += 16;
  page.credits[1] = row(kCredits[1], y, false);

  // Wordmark and hint are placed from the card's bottom, not from y. The last credit is at top +
  // 328 and the wordmark at top + 404; nothing checks that added rows stay clear of it.
  page.wordmarkY = top + kCardHeight - 40;
  page.hint = AboutText{"click anywhere to close", {kCentreX, top + kCardHeight - 9}, 7, kGrey, false, 0};
  return page;
}

std::string aboutVersion(std::string_view bundleIdentifier) {
  std::optional<appkit::Bundle> bundle = appkit::Bundle::withIdentifier(bundleIdentifier);
  // This fallback runs just when no bundle has the identifier. A bundle that is found but lacks
  // the version key yields "?" without trying the second lookup.
  if (!bundle) bundle = appkit::Bundle::containing(&kCodeAnchor);
  if (!bundle) return "?";
  return bundle->infoString("CFBundleShortVersionString").value_or("?");
}

void drawAbout(PanelController& pc) {
  // The button goes first so that an open page dims it along with the controls. The two conditions
  // are independent: the page can show with the drawer closed, and a closed page skips the bundle
  // lookup.
  if (pc.drawerOpen) drawButton();
  if (!gAbout) return;
  drawPage(aboutPageLayout(pc.drawerOpen, aboutVersion(contract::kProduct.bundleId)));
}

}  // namespace oru::ui::sorvanta
