// The model and input handler behind a plug-in's custom view: parameter-bound controls, clickable hot
// spots, drawing hooks, the UI scale and drawer state, and the mouse gesture in progress. It turns presses,
// drags, releases and wheel movements (in view points) into parameter writes on the instance, with begin
// and end gestures for the host, and polls the instance so the controls follow automation and presets.
// It reaches the instance only through its PanelInstance, so it runs unchanged in every plug-in format
// that implements one. Everything a panel draws with (its theme, and whatever its product attaches)
// belongs to its controller, so several instances' panels open at once never share colours or display
// state. Main thread only.
#pragma once

#include "PanelInstance.h"
#include "Theme.h"

#include <AppKit/Bitmap.h>
#include <AppKit/Geometry.h>
#include <AppKit/View.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oru::ui {

// The kinds of control; other numbers are not used.
enum ControlKind : int32_t { kKnob = 0, kLedButton = 3, kRadioRow = 5 };

// A parameter-bound control, in panel points (origin top left, y down). Owns its strings.
struct Control {
  int32_t kind = kKnob;
  uint32_t param = 0;                            // parameter ID shown and edited
  double x = 0, y = 0;                           // centre
  double size = 0;                               // knob: radius; LED button, radio row: scale (<= 0 is 1)
  std::string label;                             // caption; empty = none
  std::vector<std::string> items;                // radio row entries, left to right
  float minValue = 0, maxValue = 1, defaultValue = 0;  // plain value range and reset value
  std::function<std::string(float)> format;      // readout text of a value; empty = no readout
  float value = 0;                               // cached plain value of the parameter
  bool bipolar = false;
  bool logScale = false;                         // logarithmic taper; only when minValue > 0
  bool inDrawer = false;                         // drawn and hittable only while the drawer is open
  double labelSize = 0;                          // caption size; <= 0 = automatic
  int32_t knobStyle = -1;                        // replaces the theme's knobStyle while drawn; -1 = keep
  double itemSpacing = 1.0;                      // radio row pitch factor
  int32_t ledColor = -1;                         // LED button border colour 0xRRGGBB; -1 = default
  int32_t lockParam = -1;                        // while this parameter is >= 0.5 the control is locked
};

// What a product's panel keeps per panel beyond the controller's own members (its palette, the state of
// its displays): attached by the panel's builder, destroyed with the controller.
class PanelAttachment {
 public:
  virtual ~PanelAttachment() = default;

 protected:
  PanelAttachment() = default;
  PanelAttachment(const PanelAttachment&) = default;
  PanelAttachment& operator=(const PanelAttachment&) = default;
};

class PanelController {
 public:
  // A clickable region without a parameter, in panel points.
  struct HotSpot {
    appkit::Rect rect;
    std::function<void(PanelController&, appkit::Point)> action;  // never empty; gets the panel point
    std::function<bool(const PanelController&)> enabled;          // empty = always enabled
  };

  // Registers the bundle's fonts (once per process), reads the stored UI scale and starts the update
  // check. instance is what the panel reads and writes; null makes a panel whose reads all fail (it then
  // shows what it holds). size is the panel without the drawer, in points; key names the panel in
  // user-defaults keys.
  PanelController(std::unique_ptr<PanelInstance> instance, appkit::Size size, std::string key);
  ~PanelController();
  PanelController(const PanelController&) = delete;
  PanelController& operator=(const PanelController&) = delete;
  PanelController(PanelController&&) = delete;
  PanelController& operator=(PanelController&&) = delete;

  // Input and polling (PanelController.cpp) ---------------------------------------------------------
  bool poll();                                          // true: the view must redraw
  void mouseDown(appkit::Point viewPoint, int clickCount, bool shift);
  void mouseDragged(appkit::Point viewPoint, bool shift);
  void mouseUp();
  void scroll(appkit::Point viewPoint, double delta, bool shift);  // delta already scaled by the view
  int hit(appkit::Point panelPoint) const;              // index into controls, -1 = none
  void set(Control& control, float plainValue);         // clamp, round, write when changed
  void gesture(const Control& control, bool begin);
  // The user-defaults key of name: the product's defaults prefix, panelKey, a dot, then name.
  std::string key(const char* name) const;
  void saveScale();
  // Takes uiScale, kept to minScale..the largest scale, as the new UI scale and tells onResize; a change
  // too small to move the frame is not made. True when the scale changed. Stores nothing.
  bool resizeTo(double uiScale);
  // The panel's height as shown, the open drawer included, in points.
  double shownHeight() const { return height + (drawerOpen ? drawerHeight : 0); }
  // Value of a parameter as the panel knows it: meters, then controls, then the instance (0 on failure).
  float lookup(uint32_t param) const;
  // The instance's value of a parameter; nothing without an instance or when the read fails.
  std::optional<float> instanceValue(uint32_t param) const;
  bool isLocked(const Control& control) const;
  float normalized(const Control& control) const;       // 0..1 on the control's taper
  float denormalized(const Control& control, float t) const;

  // Drawing (PanelDraw.cpp, ControlRendering.cpp) ---------------------------------------------------
  void draw();            // the whole frame into the current context (view points)
  void renderStatic();    // re-renders the cached static layer
  void drawControl(const Control& control);  // with theme
  void drawGrip();
  void drawLockShade(const Control& control);

  // Rack header and drawer (rack/RackHeader.cpp) --------------------------------------------------
  std::vector<std::pair<int32_t, std::string>> factoryPresets() const;  // (number, name)
  int currentPresetIndex() const;                       // position in factoryPresets, -1 = none
  void selectPreset(int index);                         // wraps round; writes PresentPreset, polls
  void popupPresetMenu(const appkit::Rect& panelRect);
  void loadDrawerState();
  void toggleDrawer();

  // Members, in order ---------------------------------------------------------------------------------
  std::unique_ptr<PanelInstance> instance;  // may be null
  double width, height;              // panel size without the drawer, points
  double scale = 1.0;                // UI scale
  double minScale = 0.75;            // lower limit of grip resizing
  std::string panelKey;              // the panel's part of its user-defaults keys
  std::vector<Control> controls;     // drawing order; the first that hits wins
  std::vector<std::pair<uint32_t, float>> meters;  // read-only parameters the display reads
  std::function<void(PanelController&)> drawDynamic;
  std::function<void(PanelController&)> drawOverlay;
  std::function<void()> onResize;
  std::function<void()> onClose;
  std::function<void(PanelController&)> drawStatic;
  std::function<bool(PanelController&)> onPoll;
  double drawerHeight = 0;
  bool drawerOpen = false;
  std::vector<HotSpot> hotSpots;     // tested before the controls; the highest index wins
  std::weak_ptr<appkit::View> view;  // anchors pop-up menus
  double backingScale = 2.0;
  std::unique_ptr<appkit::Bitmap> staticImage;
  double staticScale = 0, staticBacking = 0;
  bool staticDrawerOpen = false;
  int32_t updateGeneration = -1;
  uint32_t renderCounter = 0;
  double renderCounterTime = 0;      // CFAbsoluteTime seconds of the last counter change
  bool audioActive = true;
  int32_t activeControl = -1;        // the knob held by the mouse
  bool gripDragging = false;
  double dragAnchorY = 0;            // panel y of the press
  double gripStartX = 0, gripStartY = 0;  // view point of the grip press
  double gripStartScale = 1.0;
  float dragStartNorm = 0;
  Theme theme;                       // what the controls, captions and grip are drawn with
  std::unique_ptr<PanelAttachment> attachment;  // the product panel's own state; may be null
};

// Register the .otf and .ttf files of the plug-in bundle's Resources folder for the process. Only the first
// call in the process, of either form, looks for fonts; every controller's constructor calls the first
// form, so a format that knows its bundle calls the second before it builds a panel.
// The Resources folder of the bundle whose executable holds the framework, found through the loader.
void registerBundleFonts();
// The given folder, for a format whose host tells the plug-in where its bundle is.
void registerBundleFonts(const std::filesystem::path& resourcesFolder);

}  // namespace oru::ui
