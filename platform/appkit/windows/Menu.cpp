// The pop-up menu: an override-redirect window with the pointer and keyboard grabbed, run in a nested
// loop until an item is chosen or the menu is cancelled.
#include <AppKit/BezierPath.h>
#include <AppKit/CairoBridge.h>
#include <AppKit/Color.h>
#include <AppKit/Drawing.h>
#include <AppKit/Menu.h>
#include <AppKit/RunLoop.h>
#include <AppKit/Text.h>
#include <AppKit/View.h>
#include <AppKit/Window.h>

#include "BackBuffer.h"
#include "X11Connection.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>

namespace appkit {
namespace {

// Layout in points.
constexpr double kRowHeight = 20;
constexpr double kFontSize = 13;
constexpr double kCheckColumn = 22;  // left of the titles, where the check mark goes
constexpr double kRightMargin = 18;
// A release this close to where the menu opened, with no press in the menu, ends the opening click.
constexpr double kClickSlopPoints = 4;
constexpr double kWaitSeconds = 1;  // for the server to show the menu and grant the grabs

const Color kBackground = Color::rgb(0xF4F4F4);
const Color kBorder = Color::rgb(0xA8A8A8);
const Color kText = Color::rgb(0x1C1C1C);
const Color kHighlight = Color::rgb(0x2A62D3);
const Color kHighlightText = Color::white();

// One menu on the screen. show() creates and maps the X window, track() runs the nested loop, and
// the events handled meanwhile set the fields that end it.
class MenuWindow final : public x11::EventTarget {
 public:
  // The items are kept by reference, so the vector must outlive the menu. The width is the widest
  // title plus both margins: a title 60 points wide gives 22 + 60 + 18 = 100.
  MenuWindow(x11::Connection& connection, const std::vector<std::string>& menuItems, int checked, double backingScale)
      : c(connection), items(menuItems), selected(checked), scale(backingScale), buffer(connection) {
    const Font font = Font::system(kFontSize);
    double widest = 0;
    for (const std::string& item : items) widest = std::max(widest, sizeWithAttributes(item, {font}).width);
    widthPoints = kCheckColumn + widest + kRightMargin;
  }

  ~MenuWindow() override {
    // Without show() there is no window, so nothing was registered or grabbed.
    if (!xid) return;
    x11::removeTarget(xid);
    XUngrabPointer(c.display, CurrentTime);
    XUngrabKeyboard(c.display, CurrentTime);
    buffer.release();
    if (gc) XFreeGC(c.display, gc);
    XDestroyWindow(c.display, xid);
    // Sends the ungrabs and the destruction now instead of leaving them in Xlib's output buffer.
    XFlush(c.display);
  }

  MenuWindow(const MenuWindow&) = delete;
  MenuWindow& operator=(const MenuWindow&) = delete;

  double width() const noexcept { return widthPoints; }
  void setMinimumWidth(double points) { widthPoints = std::max(widthPoints, points); }

  // Shows the menu with its top-left corner at (x, y) root pixels, moved to stay on the screen.
  void show(int x, int y) {
    pixelWidth = std::max(1, static_cast<int>(std::lround(widthPoints * scale)));
    pixelHeight = std::max(1, static_cast<int>(std::lround(kRowHeight * static_cast<double>(items.size()) * scale)));
    const XRectangle area = x11::visibleArea(c);
    // The upper bound is raised to the area's own edge when the menu is larger than the area,
    // because std::clamp needs low <= high. In an area from 0 to 1920, a menu 200 pixels wide
    // asked for at 1800 moves to 1720.
    x = std::clamp(x, static_cast<int>(area.x), std::max(static_cast<int>(area.x), area.x + area.width - pixelWidth));
    y = std::clamp(y, static_cast<int>(area.y), std::max(static_cast<int>(area.y), area.y + area.height - pixelHeight));

    XSetWindowAttributes attributes{};
    // Keeps the window manager from framing or moving the menu, so the position computed above
    // holds.
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | KeyPressMask;
    xid = XCreateWindow(c.display, c.root, x, y, static_cast<unsigned>(pixelWidth),
                        static_cast<unsigned>(pixelHeight), 0, CopyFromParent, InputOutput, CopyFromParent,
                        CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWBorderPixel | CWEventMask,
                        &attributes);
    const Atom type = c.atoms.netWmWindowTypePopupMenu;
    XChangeProperty(c.display, xid, c.atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    gc = XCreateGC(c.display, xid, 0, nullptr);
    // Otherwise copies from the buffer could each bring a GraphicsExpose or NoExpose event.
    XSetGraphicsExposures(c.display, gc, False);
    x11::addTarget(xid, this);

    // Where the opening press is, and whether its button is still down.
    ::Window rootReturn = 0, childReturn = 0;
    int winX = 0, winY = 0;
    unsigned mask = 0;
    if (XQueryPointer(c.display, c.root, &rootReturn, &childReturn, &openRootX, &openRootY, &winX, &winY, &mask)) {
      openingPressHeld = (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
    }
    XMapRaised(c.display, xid);
    XFlush(c.display);
  }

  // Runs until chosen or cancelled; returns the index or -1.
  int track() {
    // The waits are in this order because X refuses to grab for a window that is not yet viewable.
    RunLoop& loop = RunLoop::main();
    loop.runUntil([this] { return mapped || done; }, kWaitSeconds);
    // Grabs can fail for a moment while another client still holds one: keep trying for a while.
    loop.runUntil([this] { return done || grab(); }, kWaitSeconds);
    // Starts from the checked row, whatever row the pointer crossed while the grabs were awaited.
    highlighted = selected;
    dirty = true;
    // The run loop takes a timeout this long as never. Stopping the loop also ends the wait, and
    // the result is then still -1 if nothing was chosen.
    loop.runUntil([this] { return done; }, 1e9);
    return result;
  }

  void handleEvent(const XEvent& event) override {
    switch (event.type) {
      case MapNotify: mapped = true; break;
      case Expose: dirty = true; break;
      case MotionNotify: pointerAt(event.xmotion.x, event.xmotion.y, event.xmotion.x_root, event.xmotion.y_root); break;
      case ButtonPress: pressed(event.xbutton); break;
      case ButtonRelease: released(event.xbutton); break;
      case KeyPress: {
        XKeyEvent copy = event.xkey;  // XLookupKeysym takes a mutable event
        key(copy);
        break;
      }
      default: break;
    }
  }

  void displayIfNeeded() override {
    // When the window is unmapped or the buffer cannot be made, dirty stays set and a later turn
    // tries again.
    if (!mapped || !dirty || !buffer.ensureSize(pixelWidth, pixelHeight)) return;
    dirty = false;
    cairo_t* cr = buffer.createContext();
    cairo_scale(cr, scale, scale);
    {
      // The inner scope ends the graphics context before cairo_destroy drops the cairo context it
      // was made from.
      const std::unique_ptr<GraphicsContext> context = makeGraphicsContext(cr, scale);
      const CurrentContextScope current(context.get());
      draw();
    }
    cairo_destroy(cr);
    buffer.copyTo(xid, gc, 0, 0, pixelWidth, pixelHeight);
  }

 private:
  // Tries only for the grabs still missing, so track() can call it repeatedly until it returns
  // true.
  bool grab() {
    if (!pointerGrabbed) {
      // With owner_events False, pointer events are reported relative to the menu window wherever
      // they happen. A press elsewhere thus arrives with coordinates outside the menu, which rowAt
      // turns into -1.
      pointerGrabbed = XGrabPointer(c.display, xid, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                    GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    }
    if (!keyboardGrabbed) {
      keyboardGrabbed = XGrabKeyboard(c.display, xid, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    }
    return pointerGrabbed && keyboardGrabbed;
  }

  void draw() const {
    const double w = widthPoints, h = kRowHeight * static_cast<double>(items.size());
    kBackground.setFill();
    fillRect(makeRect(0, 0, w, h));
    const Font font = Font::system(kFontSize);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const double top = kRowHeight * static_cast<double>(i);
      const bool lit = static_cast<int>(i) == highlighted;
      if (lit) {
        kHighlight.setFill();
        fillRect(makeRect(0, top, w, kRowHeight));
      }
      const Color ink = lit ? kHighlightText : kText;
      const TextAttributes attributes{font, ink, 0};
      const Size textSize = sizeWithAttributes(items[i], attributes);
      // Centres the title in its row: text 16 points high starts 2 points below the top of a
      // 20-point row.
      drawAtPoint(items[i], {kCheckColumn, top + (kRowHeight - textSize.height) / 2}, attributes);
      if (static_cast<int>(i) == selected) {
        const double mid = top + kRowHeight / 2;
        BezierPath check;
        // The mark stays within the check column, and y grows downwards. In the first row mid is
        // 10, so the stroke runs (7, 10), (10.5, 13.5), (16, 5.5).
        check.moveTo({7, mid});
        check.lineTo({10.5, mid + 3.5});
        check.lineTo({16, mid - 4.5});
        check.setLineWidth(1.8);
        check.setLineCapStyle(LineCap::round);
        check.setLineJoinStyle(LineJoin::round);
        ink.setStroke();
        check.stroke();
      }
    }
    kBorder.setStroke();
    strokeRect(insetRect(makeRect(0, 0, w, h), 0.5, 0.5));
  }

  // The row under a point of the menu window (pixels), or -1.
  int rowAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth || y >= pixelHeight) return -1;
    // At scale 1.5 a row is 30 pixels high, so y = 59 is row 1 and y = 60 is row 2. The minimum
    // below keeps the result a valid index however the division rounds.
    const int row = static_cast<int>(std::floor(y / (kRowHeight * scale)));
    return std::min(row, static_cast<int>(items.size()) - 1);
  }

  void pointerAt(int x, int y, int rootX, int rootY) {
    // Once set it stays set: moving back to the start does not undo it. At scale 2 the pointer
    // must go more than 8 pixels.
    if (std::hypot(rootX - openRootX, rootY - openRootY) > kClickSlopPoints * scale) moved = true;
    const int row = rowAt(x, y);
    if (row != highlighted) {
      highlighted = row;
      dirty = true;
    }
  }

  void pressed(const XButtonEvent& e) {
    if (e.button > Button3) return;  // the wheel neither chooses nor cancels
    // A press off the rows cancels the menu.
    if (rowAt(e.x, e.y) < 0) {
      finish(-1);
      return;
    }
    // From here on a release ends the menu, even one dragged outside, which cancels.
    pressedInside = true;
    pointerAt(e.x, e.y, e.x_root, e.y_root);
  }

  void released(const XButtonEvent& e) {
    if (e.button > Button3) return;
    pointerAt(e.x, e.y, e.x_root, e.y_root);
    // The release of the click that opened the menu leaves it open.
    if (!pressedInside && !(openingPressHeld && moved)) return;
    // Pressing, dragging to the third row and releasing there gives 2 in one gesture. After a
    // quick opening click the menu stays, and a second click chooses.
    finish(rowAt(e.x, e.y));
  }

  void key(XKeyEvent& e) {
    // Index 0 is the symbol without modifiers, so Shift does not change which key is seen.
    const KeySym symbol = XLookupKeysym(&e, 0);
    const int last = static_cast<int>(items.size()) - 1;
    switch (symbol) {
      case XK_Escape: finish(-1); break;
      case XK_Return:
      case XK_KP_Enter:
      case XK_space:
        // With no row lit the key does nothing and the menu stays open.
        if (highlighted >= 0) finish(highlighted);
        break;
      // Both arrows wrap and also work with no row lit. With three rows, Up from 0 or -1 goes to
      // 2, and Down from 2 or -1 goes to 0.
      case XK_Up: highlighted = highlighted <= 0 ? last : highlighted - 1; dirty = true; break;
      case XK_Down: highlighted = highlighted < 0 || highlighted >= last ? 0 : highlighted + 1; dirty = true; break;
      default: break;
    }
  }

  void finish(int choice) {
    // The first outcome wins: more events may be handled in the same turn before the loop tests
    // done.
    if (done) return;
    done = true;
    result = choice;
  }

  x11::Connection& c;
  const std::vector<std::string>& items;
  int selected;
  double scale;
  x11::BackBuffer buffer;
  ::Window xid = 0;
  GC gc = nullptr;
  double widthPoints = 0;
  int pixelWidth = 1, pixelHeight = 1;
  int openRootX = 0, openRootY = 0;
  bool openingPressHeld = false, moved = false, pressedInside = false;
  bool pointerGrabbed = false, keyboardGrabbed = false;
  bool mapped = false, dirty = true, done = false;
  int highlighted = -1;
  int result = -1;
};

}  // namespace

// Blocks until the menu ends, while the nested loop goes on serving timers, posted work and other
// windows. A menu that cannot be opened returns -1, just like a cancelled one.
int popUpMenu(const std::vector<std::string>& items, int selected, View& view, const Rect& anchor) {
  Window* window = view.window();
  x11::Connection* c = x11::openedConnection();
  if (items.empty() || !window || !c) return -1;
  // An index out of range counts as none, so it can neither place the menu nor become its starting
  // row.
  if (selected < -1 || selected >= static_cast<int>(items.size())) selected = -1;
  const double scale = window->backingScale();

  MenuWindow menu(*c, items, selected, scale);
  menu.setMinimumWidth(anchor.size.width);
  // The selected row (the first when none) lies over the anchor, centred in its height.
  const int row = std::max(selected, 0);
  const Point viewOrigin = view.frame().origin;
  // With the view at 0, an anchor at y = 100 of height 24 and row 2 selected, the top is 100 + 2 -
  // 40 = 62. Row 2 then spans 102 to 122, centred in 100 to 124.
  const double topPoints = viewOrigin.y + anchor.origin.y + (anchor.size.height - kRowHeight) / 2 - row * kRowHeight;
  const double leftPoints = viewOrigin.x + anchor.origin.x;
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  // Asks the server, so the result is right wherever a window manager or an embedding host has put
  // the window.
  XTranslateCoordinates(c->display, static_cast<::Window>(window->nativeHandle()), c->root,
                        static_cast<int>(std::lround(leftPoints * scale)),
                        static_cast<int>(std::lround(topPoints * scale)),
                        &rootX, &rootY, &child);
  menu.show(rootX, rootY);
  return menu.track();
}

int popUpMenu(const std::vector<std::string>& items, int selected, View& view, Point location) {
  // The zero width leaves the menu at its own width, and the height of one row makes the centring
  // term zero, so the selected row's top-left corner lands on location unless the screen edge
  // shifts it.
  return popUpMenu(items, selected, view, Rect{location, {0, kRowHeight}});
}

}  // namespace appkit
