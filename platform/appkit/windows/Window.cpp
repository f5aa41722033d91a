// An X window with one content view, top-level or embedded in another client's window: sizes in points, a
// pixmap back buffer, events to the view.
#include <AppKit/CairoBridge.h>
#include <AppKit/View.h>
#include <AppKit/Window.h>

#include "BackBuffer.h"
#include "ClickCounter.h"
#include "WindowProperties.h"
#include "X11Connection.h"

#include <algorithm>
#include <cmath>

namespace appkit {
namespace {

double gDefaultBackingScale = 1;

bool validScale(double scale) noexcept { return std::isfinite(scale) && scale > 0; }

// Points to whole pixels, halves away from zero, at least 1.
int toPixels(double points, double scale) noexcept {
  const double pixels = points * scale;
  if (!(pixels >= 1)) return 1;
  return static_cast<int>(std::min(std::lround(pixels), 32767L));
}

// The colour under views that do not paint every pixel.
constexpr double kBackgroundGrey = 0xEC / 255.0;

}  // namespace

struct Window::Impl final : x11::EventTarget {
  Impl(Window& window, x11::Connection& connection) : owner(window), c(connection), buffer(connection) {}

  ~Impl() override {
    x11::removeTarget(xid);
    buffer.release();
    if (gc) XFreeGC(c.display, gc);
    if (!destroyedElsewhere) XDestroyWindow(c.display, xid);
    XFlush(c.display);
  }

  // parent is the foreign window an embedded window goes into; the root for the other kinds.
  void create(Kind windowKind, const Window* transientOwner, ::Window parent, Size contentSize,
              std::string_view windowTitle, double backingScale) {
    kind = windowKind;
    scale = validScale(backingScale) ? backingScale : gDefaultBackingScale;
    size = {std::max(contentSize.width, 0.0), std::max(contentSize.height, 0.0)};
    pixelWidth = toPixels(size.width, scale);
    pixelHeight = toPixels(size.height, scale);

    XSetWindowAttributes attributes{};
    // No server-side background: the back buffer paints every pixel, so exposing never flashes.
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.border_pixel = 0;
    attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            ButtonMotionMask;
    xid = XCreateWindow(c.display, parent, 0, 0, static_cast<unsigned>(pixelWidth),
                        static_cast<unsigned>(pixelHeight), 0, CopyFromParent, InputOutput, CopyFromParent,
                        CWBackPixmap | CWBitGravity | CWBorderPixel | CWEventMask, &attributes);
    gc = XCreateGC(c.display, xid, 0, nullptr);
    // Copies from the back buffer never need GraphicsExpose or NoExpose events.
    XSetGraphicsExposures(c.display, gc, False);
    title = std::string(windowTitle);
    if (kind == Kind::embedded) {
      // The host's toolkit manages it as part of its own window: nothing for a window manager.
      applyHints();
      x11::addTarget(xid, this);
      return;
    }
    x11::setTopLevelProtocols(c, xid);
    x11::setTitle(c, xid, title);
    if (kind == Kind::utility) {
      x11::setWindowType(c, xid, c.atoms.netWmWindowTypeUtility);
      if (transientOwner) {
        // A window manager only keeps a window above a top-level window.
        const auto ownerXid = static_cast<::Window>(transientOwner->nativeHandle());
        x11::setTransientFor(c, xid, transientOwner->isEmbedded() ? x11::topLevelOf(c, ownerXid) : ownerXid);
      } else {
        x11::setInitialStateAbove(c, xid);
      }
    } else {
      x11::setWindowType(c, xid, c.atoms.netWmWindowTypeNormal);
    }
    applyHints();
    x11::addTarget(xid, this);
  }

  void applyHints() {
    if (kind == Kind::embedded) {
      // The size is the view's to choose: a toolkit that sizes the space it gives by these hints gives
      // exactly this.
      hints.fixedWidth = hints.baseWidth = pixelWidth;
      hints.fixedHeight = hints.baseHeight = pixelHeight;
      x11::setSizeHints(c, xid, hints);
      return;
    }
    if (!resizable) {
      hints.fixedWidth = pixelWidth;
      hints.fixedHeight = pixelHeight;
    } else {
      hints.fixedWidth = hints.fixedHeight = 0;
    }
    hints.minWidth = minSize.width > 0 ? toPixels(minSize.width, scale) : 0;
    hints.minHeight = minSize.height > 0 ? toPixels(minSize.height, scale) : 0;
    x11::aspectIntegers(aspect.width, aspect.height, hints.aspectX, hints.aspectY);
    x11::setSizeHints(c, xid, hints);
  }

  // Makes the X window match size (points) at scale.
  void resizeToContent() {
    const int w = toPixels(size.width, scale), h = toPixels(size.height, scale);
    if (w != pixelWidth || h != pixelHeight) {
      pixelWidth = w;
      pixelHeight = h;
      // Configure events the server sent before this request describe an older size.
      resizeSerial = NextRequest(c.display);
      XResizeWindow(c.display, xid, static_cast<unsigned>(w), static_cast<unsigned>(h));
      bufferCurrent = false;
    }
    applyHints();
  }

  void handleEvent(const XEvent& event) override {
    switch (event.type) {
      case Expose: exposed(event.xexpose); break;
      case ConfigureNotify: configured(event.xconfigure); break;
      case MapNotify:
        mapped = true;
        bufferCurrent = false;
        break;
      case UnmapNotify: mapped = false; break;
      case ButtonPress: pressed(event.xbutton); break;
      case ButtonRelease: released(event.xbutton); break;
      case MotionNotify: moved(event.xmotion); break;
      case DestroyNotify:
        // Another client (a tool, a crashed window manager) destroyed the window: a close the user asked
        // for, and the window can never be shown again.
        if (event.xdestroywindow.window == xid) {
          destroyedElsewhere = true;
          owner.close();  // may destroy this window: nothing may follow
        }
        break;
      case ClientMessage:
        if (event.xclient.message_type == c.atoms.wmProtocols && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == c.atoms.wmDeleteWindow) {
          owner.close();  // may destroy this window: nothing may follow
        }
        break;
      default: break;
    }
  }

  void exposed(const XExposeEvent& e) {
    // With a current buffer, copy the uncovered part; otherwise the end of the turn draws everything.
    if (bufferCurrent) buffer.copyTo(xid, gc, e.x, e.y, e.width, e.height);
  }

  void configured(const XConfigureEvent& e) {
    if (e.serial < resizeSerial) return;
    if (e.width == pixelWidth && e.height == pixelHeight) return;
    pixelWidth = e.width;
    pixelHeight = e.height;
    bufferCurrent = false;
    size = {pixelWidth / scale, pixelHeight / scale};
    // The embedding client chose another size: the hints say what the window now is.
    if (kind == Kind::embedded) applyHints();
    if (content) {
      applyingServerSize = true;
      content->setFrameSize(size);
      applyingServerSize = false;
    }
  }

  Point viewPoint(int x, int y) const {
    const Point origin = content ? content->frame().origin : Point{};
    return {x / scale - origin.x, y / scale - origin.y};
  }

  void pressed(const XButtonEvent& e) {
    if (!content) return;
    const std::shared_ptr<View> view = content;  // the view may leave the window in its handler
    const Point location = viewPoint(e.x, e.y);
    const bool shift = (e.state & ShiftMask) != 0;
    if (e.button == Button1) {
      pressCount = clicks.press(location, static_cast<std::uint32_t>(e.time));
      buttonHeld = true;
      view->mouseDown({location, pressCount, shift});
      return;
    }
    ScrollEvent scroll{location, 0, 0, false, shift};
    switch (e.button) {
      case Button4: scroll.deltaY = 1; break;
      case Button5: scroll.deltaY = -1; break;
      case 6: scroll.deltaX = 1; break;
      case 7: scroll.deltaX = -1; break;
      default: return;
    }
    view->scrollWheel(scroll);
  }

  void released(const XButtonEvent& e) {
    if (e.button != Button1 || !buttonHeld) return;
    buttonHeld = false;
    if (!content) return;
    const std::shared_ptr<View> view = content;
    view->mouseUp({viewPoint(e.x, e.y), pressCount, (e.state & ShiftMask) != 0});
  }

  void moved(const XMotionEvent& first) {
    if (!buttonHeld || !content) return;
    // Only the newest of a run of queued motions matters.
    XMotionEvent e = first;
    while (XEventsQueued(c.display, QueuedAlready) > 0) {
      XEvent next;
      XPeekEvent(c.display, &next);
      if (next.type != MotionNotify || next.xmotion.window != xid) break;
      XNextEvent(c.display, &next);
      e = next.xmotion;
    }
    const std::shared_ptr<View> view = content;
    view->mouseDragged({viewPoint(e.x, e.y), pressCount, (e.state & ShiftMask) != 0});
  }

  void displayIfNeeded() override {
    if (!mapped) return;
    if (bufferCurrent && !(content && content->needsDisplay())) return;
    if (!buffer.ensureSize(pixelWidth, pixelHeight)) return;
    cairo_t* cr = buffer.createContext();
    if (!content || !content->isOpaque()) {
      cairo_set_source_rgb(cr, kBackgroundGrey, kBackgroundGrey, kBackgroundGrey);
      cairo_paint(cr);
    }
    if (content) {
      const std::shared_ptr<View> view = content;
      const Rect frame = view->frame();
      cairo_scale(cr, scale, scale);
      cairo_translate(cr, frame.origin.x, frame.origin.y);
      cairo_rectangle(cr, 0, 0, frame.size.width, frame.size.height);
      cairo_clip(cr);
      const std::unique_ptr<GraphicsContext> context = makeGraphicsContext(cr, scale);
      const CurrentContextScope current(context.get());
      // Cleared first, so that a view may ask for the next frame while drawing this one.
      view->displayNeeded = false;
      view->drawRect(view->bounds());
    }
    cairo_destroy(cr);
    buffer.copyTo(xid, gc, 0, 0, pixelWidth, pixelHeight);
    bufferCurrent = true;
  }

  void attach(std::shared_ptr<View> view) {
    if (content) {
      const std::shared_ptr<View> old = std::move(content);
      content.reset();
      old->attachToWindow(nullptr);
      old->viewDidMoveToWindow();
    }
    content = std::move(view);
    bufferCurrent = false;
    if (!content) return;
    content->setFrameOrigin({0, 0});
    content->attachToWindow(&owner);
    size = content->frame().size;
    resizeToContent();
    content->setNeedsDisplay();
    content->viewDidMoveToWindow();
  }

  Window& owner;
  x11::Connection& c;
  Kind kind = Kind::normal;
  ::Window xid = 0;
  GC gc = nullptr;
  x11::BackBuffer buffer;
  std::string title;
  std::shared_ptr<View> content;
  std::weak_ptr<WindowDelegate> delegate;
  double scale = 1;
  Size size;                        // points
  int pixelWidth = 1, pixelHeight = 1;
  bool resizable = true;
  Size minSize, aspect;
  x11::SizeHints hints;
  bool visible = false;             // shown and not closed
  bool mapped = false;              // as the server last said
  bool destroyedElsewhere = false;  // another client destroyed the X window
  bool bufferCurrent = false;       // the back buffer holds the present picture
  bool applyingServerSize = false;  // the view's size follows the window, not the other way
  unsigned long resizeSerial = 0;
  ClickCounter clicks{kDoubleClickSeconds, kDoubleClickPoints};
  int pressCount = 0;
  bool buttonHeld = false;
};

std::unique_ptr<Window> Window::make(Size contentSize, std::string_view title, double backingScale) {
  if (!x11::connection()) return nullptr;
  return std::unique_ptr<Window>(new Window(Kind::normal, nullptr, contentSize, title, backingScale));
}

std::unique_ptr<Window> Window::makeEmbedded(std::uint64_t parentHandle, Size contentSize, double backingScale) {
  x11::Connection* c = x11::connection();
  if (!c) return nullptr;
  // A parent that does not exist fails here rather than leaving a window that can never show.
  XWindowAttributes parent{};
  if (parentHandle == 0 || !XGetWindowAttributes(c->display, static_cast<::Window>(parentHandle), &parent)) {
    return nullptr;
  }
  std::unique_ptr<Window> window(new Window(parentHandle, contentSize, backingScale));
  window->impl->visible = true;
  XMapWindow(c->display, window->impl->xid);
  // The host's toolkit reads the window on a connection of its own: the window must be on the server first.
  XSync(c->display, False);
  return window;
}

Window::Window(Kind kind, const Window* owner, Size contentSize, std::string_view title, double backingScale) {
  x11::Connection* c = x11::connection();
  // make() checked the connection; it stays open once opened.
  impl = std::make_unique<Impl>(*this, *c);
  impl->create(kind, owner, c->root, contentSize, title, backingScale);
}

Window::Window(std::uint64_t parentHandle, Size contentSize, double backingScale) {
  x11::Connection* c = x11::connection();
  impl = std::make_unique<Impl>(*this, *c);
  impl->create(Kind::embedded, nullptr, static_cast<::Window>(parentHandle), contentSize, {}, backingScale);
}

Window::~Window() {
  // The view hears that it left while this window still exists.
  impl->attach(nullptr);
}

void Window::setDefaultBackingScale(double scale) noexcept {
  if (validScale(scale)) gDefaultBackingScale = scale;
}

double Window::defaultBackingScale() noexcept { return gDefaultBackingScale; }

void Window::setTitle(std::string_view title) {
  impl->title = std::string(title);
  if (impl->kind != Kind::embedded) x11::setTitle(impl->c, impl->xid, impl->title);
}

const std::string& Window::title() const noexcept { return impl->title; }

bool Window::isEmbedded() const noexcept { return impl->kind == Kind::embedded; }

void Window::setContentView(std::shared_ptr<View> view) {
  if (view.get() == impl->content.get()) return;
  // A view shows in one window at a time.
  if (view && view->window()) view->window()->setContentView(nullptr);
  impl->attach(std::move(view));
}

View* Window::contentView() const noexcept { return impl->content.get(); }

Size Window::contentSize() const noexcept { return impl->size; }

void Window::setContentSize(Size size) {
  size = {std::max(size.width, 0.0), std::max(size.height, 0.0)};
  if (impl->content) {
    impl->content->setFrameSize(size);  // the window follows through contentViewFrameSizeDidChange
    return;
  }
  impl->size = size;
  impl->resizeToContent();
}

Size Window::pixelSize() const noexcept {
  return {static_cast<double>(impl->pixelWidth), static_cast<double>(impl->pixelHeight)};
}

void Window::contentViewFrameSizeDidChange() {
  if (impl->applyingServerSize || !impl->content) return;
  impl->size = impl->content->frame().size;
  impl->resizeToContent();
}

double Window::backingScale() const noexcept { return impl->scale; }

void Window::setBackingScale(double scale) {
  if (!validScale(scale) || scale == impl->scale) return;
  impl->scale = scale;
  impl->resizeToContent();
  if (impl->content) {
    const std::shared_ptr<View> view = impl->content;
    view->setNeedsDisplay();
    view->viewDidChangeBackingProperties();
  }
}

void Window::setResizable(bool resizable) {
  impl->resizable = resizable;
  impl->applyHints();
}

bool Window::isResizable() const noexcept { return impl->resizable; }

void Window::setContentMinSize(Size size) {
  impl->minSize = size;
  impl->applyHints();
}

Size Window::contentMinSize() const noexcept { return impl->minSize; }

void Window::setContentAspectRatio(Size ratio) {
  impl->aspect = ratio;
  impl->applyHints();
}

Size Window::contentAspectRatio() const noexcept { return impl->aspect; }

void Window::center() {
  if (impl->kind == Kind::embedded) return;
  x11::Connection& c = impl->c;
  const XRectangle area = x11::visibleArea(c);
  const int x = area.x + std::max(0, (area.width - impl->pixelWidth) / 2);
  const int y = area.y + std::max(0, (area.height - impl->pixelHeight) / 2);
  impl->hints.hasPosition = true;
  impl->hints.x = x;
  impl->hints.y = y;
  XMoveWindow(c.display, impl->xid, x, y);
  impl->applyHints();
}

void Window::show() {
  x11::Connection& c = impl->c;
  if (impl->destroyedElsewhere) return;
  if (impl->kind == Kind::embedded) {
    if (!impl->visible) XMapWindow(c.display, impl->xid);
    impl->visible = true;
    XFlush(c.display);
    return;
  }
  if (!impl->visible) {
    impl->visible = true;
    XMapRaised(c.display, impl->xid);
  } else {
    XRaiseWindow(c.display, impl->xid);
  }
  x11::requestActivation(c, impl->xid);
  XFlush(c.display);
}

bool Window::isVisible() const noexcept { return impl->visible; }

void Window::close() {
  if (!impl->visible) return;
  impl->visible = false;
  impl->buttonHeld = false;
  if (!impl->destroyedElsewhere) {
    // A top-level window is withdrawn from the window manager; an embedded one only unmapped.
    if (impl->kind == Kind::embedded) {
      XUnmapWindow(impl->c.display, impl->xid);
    } else {
      XWithdrawWindow(impl->c.display, impl->xid, impl->c.screen);
    }
  }
  XFlush(impl->c.display);
  if (const std::shared_ptr<WindowDelegate> delegate = impl->delegate.lock()) {
    delegate->windowWillClose(*this);  // may destroy this window: nothing may follow
  }
}

void Window::setDelegate(std::weak_ptr<WindowDelegate> delegate) { impl->delegate = std::move(delegate); }

void Window::displayIfNeeded() { impl->displayIfNeeded(); }

std::uint64_t Window::nativeHandle() const noexcept { return impl->xid; }

}  // namespace appkit
