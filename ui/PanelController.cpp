// The controller's model side: construction, the taper of a control, writes and gestures through the
// instance, parameter lookup, hit testing, and the UI scale in the user defaults.
#include "PanelController.h"
#include "ControlGeometry.h"

#include <AppKit/UserDefaults.h>
#include <Product.h>
#include <UpdateCheck.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace oru::ui {

namespace {

using geometry::controlScale;
using geometry::radioItemX;

// Stored scales outside this range are ignored (a damaged or foreign value would open a useless panel).
constexpr double kMinStoredScale = 0.4;
constexpr double kMaxStoredScale = 2.0;
// The largest UI scale the grip (or a host) may choose.
constexpr double kMaxScale = 2.0;
// Scale changes smaller than this are not applied: they would only jitter the frame by a pixel.
constexpr double kScaleStep = 0.004;

// The 6 points beyond the radius also take in the inner part of the scale marks, which start at
// radius + 3. A knob of size 20 accepts presses up to 26 points from its centre.
bool knobAccepts(const Control& c, double dx, double dy) { return std::sqrt(dx * dx + dy * dy) <= c.size + 6; }

bool ledAccepts(const Control& c, double dx, double dy) {
  const double k = controlScale(c);
  // The box is lopsided because y grows downwards: at scale 1 it reaches 13 points above the
  // centre and 26 below.
  return std::abs(dx) <= 20 * k && dy >= -13 * k && dy <= 26 * k;
}

bool radioAccepts(const Control& c, appkit::Point p) {
  const double k = controlScale(c);
  if (std::abs(p.y - c.y) > 11 * k) return false;
  for (size_t j = 0; j < c.items.size(); ++j) {
    // The spacing factor widens only the horizontal reach. This answers just whether the row is
    // hit; mouseDown picks the nearest item itself.
    if (std::abs(p.x - radioItemX(c, j)) <= 15 * k * c.itemSpacing) return true;
  }
  return false;
}

}  // namespace

PanelController::PanelController(std::unique_ptr<PanelInstance> panelInstance, appkit::Size size, std::string keyName)
    : instance(std::move(panelInstance)), width(size.width), height(size.height), panelKey(std::move(keyName)) {
  registerBundleFonts();
  const double stored = appkit::UserDefaults::standard().doubleForKey(key("uiScale"));
  // Zero or not a number fails this test, and scale then keeps its initial 1.0.
  if (stored >= kMinStoredScale && stored <= kMaxStoredScale) scale = stored;
  update::check();
}

PanelController::~PanelController() = default;

std::string PanelController::key(const char* name) const {
  return contract::kProduct.defaultsPrefix + panelKey + "." + name;
}

// Kept apart from resizeTo so that a grip drag, which resizes many times, writes the defaults
// once, on release.
void PanelController::saveScale() { appkit::UserDefaults::standard().setDouble(key("uiScale"), scale); }

bool PanelController::resizeTo(double uiScale) {
  const double s = std::clamp(uiScale, minScale, kMaxScale);
  // Written as a negated >= so that a scale that is not a number, which passes through the clamp,
  // is refused too.
  if (!(std::abs(s - scale) >= kScaleStep)) return false;
  scale = s;
  if (onResize) onResize();
  return true;
}

float PanelController::normalized(const Control& c) const {
  const double v = c.value, lo = c.minValue, hi = c.maxValue;
  // Equal ratios take equal travel: with a range of 20 to 20000, the value 200 gives 1/3.
  if (c.logScale && lo > 0) return static_cast<float>(std::log(v / lo) / std::log(hi / lo));
  // The floor on the divisor keeps an empty range from dividing by zero; a value at the minimum
  // then gives 0.
  return static_cast<float>((v - lo) / std::max(hi - lo, 0.000001));
}

float PanelController::denormalized(const Control& c, float t) const {
  const double u = std::clamp(static_cast<double>(t), 0.0, 1.0);
  const double lo = c.minValue, hi = c.maxValue;
  // The inverse of normalized: for 20 to 20000, t = 0.5 gives about 632, the geometric middle.
  if (c.logScale && lo > 0) return static_cast<float>(lo * std::pow(hi / lo, u));
  return static_cast<float>(lo + (hi - lo) * u);
}

void PanelController::set(Control& c, float plainValue) {
  float v = plainValue < c.minValue ? c.minValue : std::min(plainValue, c.maxValue);
  if (c.kind == kLedButton || c.kind == kRadioRow) v = std::round(v);
  // A drag held past the end of the range keeps giving the same value, so it sends no further
  // writes.
  if (v == c.value) return;
  c.value = v;
  if (instance) instance->setParameter(c.param, v);
}

void PanelController::gesture(const Control& c, bool begin) {
  if (instance) instance->gesture(c.param, begin);
}

float PanelController::lookup(uint32_t param) const {
  for (const auto& [id, value] : meters) {
    if (id == param) return value;
  }
  for (const Control& c : controls) {
    if (c.param == param) return c.value;
  }
  return instanceValue(param).value_or(0.0f);
}

std::optional<float> PanelController::instanceValue(uint32_t param) const {
  return instance ? instance->parameter(param) : std::nullopt;
}

bool PanelController::isLocked(const Control& c) const {
  // The sign is tested before the cast, as -1 would turn into a huge parameter ID. A lock
  // parameter that cannot be read counts as 0, which leaves the control unlocked.
  return c.lockParam >= 0 && lookup(static_cast<uint32_t>(c.lockParam)) >= 0.5f;
}

int PanelController::hit(appkit::Point p) const {
  for (size_t i = 0; i < controls.size(); ++i) {
    const Control& c = controls[i];
    // A hidden or locked control is passed over rather than ending the search, so a later control
    // under the same point can still take the press or the wheel.
    if ((c.inDrawer && !drawerOpen) || isLocked(c)) continue;
    const double dx = p.x - c.x, dy = p.y - c.y;
    const bool accepts = (c.kind == kKnob && knobAccepts(c, dx, dy)) || (c.kind == kLedButton && ledAccepts(c, dx, dy)) ||
                         (c.kind == kRadioRow && radioAccepts(c, p));
    if (accepts) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace oru::ui
