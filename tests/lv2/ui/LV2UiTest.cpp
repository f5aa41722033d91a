// The built LV2 UI as a host uses it: lilv finds it in the bundle, the test loads its binary, takes the
// descriptor and embeds the UI in an X window of its own (or lets it open its own through the show
// interface), sends the port events a host sends and turns it with idle calls. What the UI drew is read
// back from the server; what it sent the plug-in is what the write function and ui:touch heard; the
// plug-in's answers are forged with the plug-in's own writer.
#include "LV2Host.h"
#include "LV2UiBinary.h"
#include "PluginAnswers.h"

#include <PanelAtoms.h>
#include <PanelShared.h>
#include <Ports.h>
#include <StatusAtoms.h>
#include <URIs.h>

#include <LearnBlock.h>
#include <Parameters.h>
#include <Product.h>

#include <dispatch/dispatch.h>

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace oru::test {
namespace {

using Bytes = std::vector<unsigned char>;
using contract::Param;
using Values = std::map<uint32_t, float>;

// What the test's host heard from one UI.
struct Heard {
  struct Write {
    uint32_t port, size, format;
    Bytes bytes;
    float value() const {
      float v = 0;
      std::memcpy(&v, bytes.data(), sizeof v);
      return v;
    }
  };
  std::vector<Write> writes;
  std::vector<std::pair<int, int>> sizes;             // ui:resize
  std::vector<std::pair<uint32_t, bool>> touches;     // ui:touch

  static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    static_cast<Heard*>(controller)->writes.push_back({port, size, format, Bytes(bytes, bytes + size)});
  }
  static int resize(LV2UI_Feature_Handle handle, int width, int height) {
    static_cast<Heard*>(handle)->sizes.emplace_back(width, height);
    return 0;
  }
  static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
    static_cast<Heard*>(handle)->touches.emplace_back(port, grabbed);
  }
};

// What the test's host offers a UI.
struct Offer {
  unsigned edition = 0;
  std::optional<::Window> parent;
  double scale = 1;  // ui:scaleFactor
  bool map = true;
  bool idleInterface = true;
  std::string pluginURI;  // empty: the edition's
  Values values;          // port values other than the defaults
};

// One UI instance, driven as a host drives it: after instantiate, every parameter port's value (its
// default unless the offer says otherwise), as hosts send the control ports and the notifications.
class HostedUi {
 public:
  explicit HostedUi(const Offer& o) : offer(o) {
    LV2World& w = LV2World::get();
    const UiBinary& binary = UiBinary::get();
    descriptor = binary.descriptor;
    if (descriptor == nullptr) return;
    scaleValue = static_cast<float>(o.scale);
    options[0] = {LV2_OPTIONS_INSTANCE, 0, w.mapURI(LV2_UI__scaleFactor), sizeof scaleValue, w.mapURI(LV2_ATOM__Float),
                  &scaleValue};
    mapFeature = {LV2_URID__map, w.map()};
    // The parent's data is the window ID itself.
    void* const parentId = o.parent ? reinterpret_cast<void*>(static_cast<std::uintptr_t>(*o.parent)) : nullptr;
    parentFeature = {LV2_UI__parent, parentId};
    resizeFeature = {LV2_UI__resize, &resize};
    touchFeature = {LV2_UI__touch, &touch};
    idleFeature = {LV2_UI__idleInterface, nullptr};
    optionsFeature = {LV2_OPTIONS__options, options.data()};
    if (o.map) features.push_back(&mapFeature);
    if (o.parent) features.push_back(&parentFeature);
    if (o.idleInterface) features.push_back(&idleFeature);
    features.insert(features.end(), {&resizeFeature, &touchFeature, &optionsFeature, nullptr});

    const std::string plugin = o.pluginURI.empty() ? lv2::pluginURI(o.edition) : o.pluginURI;
    LV2UI_Widget made = nullptr;
    handle = descriptor->instantiate(descriptor, plugin.c_str(), binary.bundle.c_str(), &Heard::write, &heard, &made,
                                     features.data());
    widgetId = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(made));
    if (handle == nullptr) return;
    idleApi = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    showApi = static_cast<const LV2UI_Show_Interface*>(descriptor->extension_data(LV2_UI__showInterface));
    resizeApi = static_cast<const LV2UI_Resize*>(descriptor->extension_data(LV2_UI__resize));
    for (uint32_t id = 0; id < Param::Count; ++id) {
      const auto given = o.values.find(id);
      port(id, given != o.values.end() ? given->second : contract::row(id).defaultValue);
    }
  }
  ~HostedUi() { cleanup(); }
  HostedUi(const HostedUi&) = delete;
  HostedUi& operator=(const HostedUi&) = delete;

  bool made() const { return handle != nullptr; }
  ::Window widget() const { return widgetId; }
  unsigned channels() const { return lv2::kEditions[offer.edition].channels; }

  void port(uint32_t index, float value) { descriptor->port_event(handle, index, sizeof value, 0, &value); }
  void answer(const Bytes& atom) {
    descriptor->port_event(handle, lv2::notifyAtomPort(channels()), static_cast<uint32_t>(atom.size()),
                           LV2World::get().mapURI(LV2_ATOM__eventTransfer), atom.data());
  }
  int idle() { return idleApi->idle(handle); }
  int show() { return showApi->show(handle); }
  int hide() { return showApi->hide(handle); }
  int requestSize(int width, int height) { return resizeApi->ui_resize(handle, width, height); }
  void cleanup() {
    if (handle != nullptr) descriptor->cleanup(handle);
    handle = nullptr;
  }

  // The requests written so far, as the plug-in reads them from its control port.
  std::vector<lv2::PanelRequest> requests() const {
    const std::optional<lv2::StatusURIDs> urids = lv2::mapStatusURIDs(*LV2World::get().map());
    std::vector<lv2::PanelRequest> read;
    for (const Heard::Write& w : heard.writes) {
      if (w.port != lv2::controlAtomPort(channels())) continue;
      EXPECT_EQ(w.format, LV2World::get().mapURI(LV2_ATOM__eventTransfer));
      alignas(8) unsigned char sequence[256] = {};
      const LV2_Atom_Sequence header{
          {static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body) + sizeof(int64_t) + w.size), urids->sequence}, {0, 0}};
      std::memcpy(sequence, &header, sizeof header);
      std::memcpy(sequence + sizeof header + sizeof(int64_t), w.bytes.data(), std::min<std::size_t>(w.size, 200));
      read.push_back(lv2::readPanelRequests(reinterpret_cast<const LV2_Atom_Sequence*>(sequence), *urids));
    }
    return read;
  }
  std::vector<Heard::Write> controlWrites(uint32_t port) const {
    std::vector<Heard::Write> found;
    for (const Heard::Write& w : heard.writes)
      if (w.port == port && w.format == 0) found.push_back(w);
    return found;
  }

  Heard heard;

 private:
  const Offer offer;
  const LV2UI_Descriptor* descriptor = nullptr;
  LV2UI_Handle handle = nullptr;
  ::Window widgetId = 0;
  const LV2UI_Idle_Interface* idleApi = nullptr;
  const LV2UI_Show_Interface* showApi = nullptr;
  const LV2UI_Resize* resizeApi = nullptr;
  float scaleValue = 1;
  std::array<LV2_Options_Option, 2> options{};  // the last one ends the list
  LV2UI_Resize resize{&heard, &Heard::resize};
  LV2UI_Touch touch{&heard, &Heard::touch};
  LV2_Feature mapFeature{}, parentFeature{}, resizeFeature{}, touchFeature{}, idleFeature{}, optionsFeature{};
  std::vector<const LV2_Feature*> features;
};

// The plug-in's answers to a request, each event's atom as a host hands it to the UI.
std::vector<Bytes> answers(const contract::RenderStatus& status, const contract::LearnBlock* learn) {
  const std::optional<lv2::StatusURIDs> urids = lv2::mapStatusURIDs(*LV2World::get().map());
  if (!urids) {
    ADD_FAILURE() << "the host's map gave no URIDs";
    return {};
  }
  return lv2::test::pluginAnswers(*urids, status, learn);
}

// Pixels read back from the server, 0xRRGGBB.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  bool operator==(const Image&) const = default;
  bool uniform() const {
    for (const std::uint32_t p : pixels)
      if (p != pixels.front()) return false;
    return true;
  }
};

class LV2UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const UiBinary& binary = UiBinary::get();
    ASSERT_TRUE(binary.listed) << "lilv lists no X11 UI " << lv2::uiURI() << " for the plug-in";
    ASSERT_EQ(binary.path, binary.bundle + contract::kProduct.lv2UiBinaryFileName);
    ASSERT_TRUE(binary.entry) << "the UI binary does not load: " << binary.loadError;
    ASSERT_TRUE(binary.descriptor);
    display = XOpenDisplay(nullptr);
    if (display == nullptr) GTEST_SKIP() << "no X display (run under tests/appkit/with-xvfb)";
    // Asking after a window that is gone is part of the tests.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (display == nullptr) return;
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) XDestroyWindow(display, *it);
    XCloseDisplay(display);
  }

  // A mapped window of the test's own to embed into, as a host's toolkit makes one.
  ::Window makeParent(int x, int y, int width, int height) {
    const ::Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                           static_cast<unsigned>(height), 0, 0, 0x101010);
    XMapWindow(display, w);
    XSync(display, False);
    parents.push_back(w);
    return w;
  }

  // Turns the UI (as a host's timer would) until done() or a generous limit; the result says which.
  static bool idleUntil(HostedUi& ui, const std::function<bool()>& done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      ui.idle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  static void idleFor(std::initializer_list<HostedUi*> uis, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      for (HostedUi* ui : uis) ui->idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  Image capture(::Window w, int x = 0, int y = 0, int width = 0, int height = 0) const {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, w, &a)) return {};
    if (width == 0) width = a.width;
    if (height == 0) height = a.height;
    Image image{width, height, {}};
    XImage* got = XGetImage(display, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
    if (got == nullptr) return {};
    image.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column)
        image.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(got, column, row) & 0xFFFFFF));
    XDestroyImage(got);
    return image;
  }

  // The UI's picture once it has drawn and stopped changing over two poll periods.
  Image settled(HostedUi& ui, std::initializer_list<HostedUi*> alsoTurn = {}) {
    Image last;
    int stable = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      ui.idle();
      for (HostedUi* other : alsoTurn) other->idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      Image now = capture(ui.widget());
      stable = now == last && !now.uniform() ? stable + 1 : 0;
      if (stable >= 8) return now;
      last = std::move(now);
    }
    ADD_FAILURE() << "the UI's picture never settled";
    return last;
  }

  ::Window parentOf(::Window w) const {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
  }

  // A button event at window pixels (x, y), as a host forwards one; Motion events carry the held button.
  void send(::Window w, int type, int x, int y, unsigned long time) {
    XEvent e{};
    if (type == MotionNotify) {
      e.xmotion = {};
      e.xmotion.type = MotionNotify;
      e.xmotion.window = w;
      e.xmotion.root = DefaultRootWindow(display);
      e.xmotion.x = x;
      e.xmotion.y = y;
      e.xmotion.state = Button1Mask;
      e.xmotion.same_screen = True;
      e.xmotion.time = time;
    } else {
      e.xbutton.type = type;
      e.xbutton.window = w;
      e.xbutton.root = DefaultRootWindow(display);
      e.xbutton.x = x;
      e.xbutton.y = y;
      e.xbutton.button = Button1;
      e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
      e.xbutton.same_screen = True;
      e.xbutton.time = time;
    }
    const long mask = type == ButtonPress     ? ButtonPressMask
                      : type == ButtonRelease ? ButtonReleaseMask
                                              : ButtonMotionMask;
    XSendEvent(display, w, False, mask, &e);
    XFlush(display);
  }

  // The top-level windows titled name, mapped or not.
  std::vector<::Window> topLevelsNamed(const std::string& name) const {
    std::vector<::Window> found;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
      char* title = nullptr;
      if (XFetchName(display, children[i], &title) && title != nullptr) {
        if (name == title) found.push_back(children[i]);
        XFree(title);
      }
    }
    if (children) XFree(children);
    return found;
  }
  int mapState(::Window w) const {
    XWindowAttributes a{};
    return XGetWindowAttributes(display, w, &a) ? a.map_state : -1;
  }

  Display* display = nullptr;
  std::vector<::Window> parents;
};

// The panel's size in pixels at UI scale 1 and the given backing scale.
std::pair<int, int> panelPixels(double scale) {
  return {static_cast<int>(std::lround(ui::rack::kRackWidth * scale)),
          static_cast<int>(std::lround(ui::sorvanta::kPanelHeight * scale))};
}

class LV2UiAtScale : public LV2UiTest, public ::testing::WithParamInterface<double> {
 protected:
  double scale() const { return GetParam(); }
  Offer embedded(Values values = {}) {
    Offer o;
    o.parent = makeParent(0, 0, 1920, 720);
    o.scale = scale();
    o.values = std::move(values);
    return o;
  }
  // A point of the panel in window pixels.
  int px(double points) const { return static_cast<int>(std::lround(points * scale())); }
};

TEST_P(LV2UiAtScale, EmbedsThePanelInTheParentAtItsPixelSize) {
  const Offer offer = embedded();
  HostedUi ui(offer);
  ASSERT_TRUE(ui.made());
  ASSERT_NE(ui.widget(), 0u);
  EXPECT_EQ(parentOf(ui.widget()), *offer.parent);
  const auto [width, height] = panelPixels(scale());
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(display, ui.widget(), &a));
  EXPECT_EQ(std::pair(a.width, a.height), std::pair(width, height));
  ASSERT_FALSE(ui.heard.sizes.empty()) << "ui:resize is told the size at once";
  EXPECT_EQ(ui.heard.sizes.back(), std::pair(width, height));
  EXPECT_EQ(settled(ui).width, width) << "the panel draws into it";
  EXPECT_EQ(ui.heard.sizes.size(), 1u) << "an unchanged size is told once";
}

TEST_P(LV2UiAtScale, PortEventsMoveAKnobAndItsReadout) {
  HostedUi ui(embedded());
  ASSERT_TRUE(ui.made());
  const Image before = settled(ui);
  const auto knob = [&](const Image& whole) {
    // The THRESHOLD knob with its ring and readout.
    const int x0 = px(ui::sorvanta::kThrKnob.x - 34), y0 = px(ui::sorvanta::kThrKnob.y - 34);
    Image part{px(68), px(80), {}};
    for (int y = 0; y < part.height; ++y)
      for (int x = 0; x < part.width; ++x)
        part.pixels.push_back(whole.pixels[static_cast<std::size_t>((y0 + y) * whole.width + x0 + x)]);
    return part;
  };
  ui.port(Param::Threshold, -40);
  const Image after = settled(ui);
  EXPECT_NE(knob(after), knob(before));

  // The frame is the one of a UI that had -40 dB from the start: the knob and every readout of it.
  HostedUi fresh(embedded({{Param::Threshold, -40}}));
  ASSERT_TRUE(fresh.made());
  EXPECT_TRUE(settled(fresh) == after);
}

TEST_P(LV2UiAtScale, DraggingAKnobWritesItsPortBetweenTouches) {
  HostedUi ui(embedded());
  ASSERT_TRUE(ui.made());
  settled(ui);
  const int x = px(ui::sorvanta::kThrKnob.x), y = px(ui::sorvanta::kThrKnob.y);
  // 45 points up from -20 dB: a quarter of the 180-point drag range, -48 + 48 * (28 / 48 + 0.25) = -8 dB.
  send(ui.widget(), ButtonPress, x, y, 5000);
  send(ui.widget(), MotionNotify, x, y - px(20), 5020);
  ASSERT_TRUE(idleUntil(ui, [&] { return !ui.controlWrites(Param::Threshold).empty(); }));
  send(ui.widget(), MotionNotify, x, y - px(45), 5040);
  send(ui.widget(), ButtonRelease, x, y - px(45), 5060);
  ASSERT_TRUE(idleUntil(ui, [&] { return ui.heard.touches.size() == 2; }));

  const std::vector<std::pair<uint32_t, bool>> heldAndLetGo{{Param::Threshold, true}, {Param::Threshold, false}};
  EXPECT_EQ(ui.heard.touches, heldAndLetGo);
  const std::vector<Heard::Write> writes = ui.controlWrites(Param::Threshold);
  ASSERT_GE(writes.size(), 2u);
  for (const Heard::Write& w : writes) EXPECT_EQ(w.size, sizeof(float));
  EXPECT_NEAR(writes.front().value(), -48 + 48 * (28.0 / 48 + 20.0 / 180), 1e-3);
  EXPECT_NEAR(writes.back().value(), -8, 1e-3);
  for (const Heard::Write& w : ui.heard.writes) {
    if (w.format == 0) {
      EXPECT_EQ(w.port, Param::Threshold) << "no other port moved";
    }
  }
}

TEST_P(LV2UiAtScale, RequestsGoOutWhileNeededAndAnswersShowInTheLearnDisplay) {
  HostedUi ui(embedded());
  ASSERT_TRUE(ui.made());
  ASSERT_TRUE(idleUntil(ui, [&] { return ui.requests().size() >= 2; }));
  for (const lv2::PanelRequest& r : ui.requests()) {
    EXPECT_TRUE(r.status);
    EXPECT_FALSE(r.learn) << "no learn block while LEARN is off";
  }

  // The user turns LEARN on with its pill: the panel writes the port and wants the learn block.
  const appkit::Rect pill = ui::sorvanta::kLearnBtn;
  const int x = px(pill.origin.x + pill.size.width / 2), y = px(pill.origin.y + pill.size.height / 2);
  send(ui.widget(), ButtonPress, x, y, 7000);
  send(ui.widget(), ButtonRelease, x, y, 7010);
  ASSERT_TRUE(idleUntil(ui, [&] { return !ui.controlWrites(Param::Learn).empty(); }));
  EXPECT_EQ(ui.controlWrites(Param::Learn).back().value(), 1);
  ASSERT_TRUE(idleUntil(ui, [&] { return ui.requests().back().learn; })) << "the LEARN display wants the block";
  const auto lcd = [&] {
    const appkit::Rect l = ui::sorvanta::kLcd;
    return capture(ui.widget(), px(l.origin.x), px(l.origin.y), px(l.size.width), px(l.size.height));
  };
  settled(ui);
  const Image waiting = lcd();

  // A capture: a hit at the trigger, decaying over 100 ms, in the block the plug-in sends back.
  auto block = std::make_unique<contract::LearnBlock>();
  block->hitCount = 1;
  block->overviewPos = 300;
  for (int k = 0; k < contract::kOverviewSlots; ++k) block->ovIn[k] = block->ovOut[k] = 0.3f;
  for (int k = 0; k < contract::kPostFineSlots; ++k) block->postFine[k] = 0.9f * std::exp(-k / 400.0f);
  for (int k = 0; k < contract::kPostCoarseSlots; ++k) block->postCoarse[k] = 0.9f * std::exp(-k / 20.0f);
  // The answer alone redraws: in silence no meter moves to make the panel draw.
  for (const Bytes& atom : answers({1, 0}, block.get())) ui.answer(atom);
  settled(ui);
  EXPECT_NE(lcd(), waiting) << "the capture is drawn";
}

INSTANTIATE_TEST_SUITE_P(Scales, LV2UiAtScale, ::testing::Values(1.0, 2.0));

// Two instances' UIs open at once, each given other values (COLOR among them), each draws what it would
// draw alone.
TEST_F(LV2UiTest, TwoUisKeepTheirOwnState) {
  const Values amber{{Param::Color, 0}, {Param::Threshold, -30}, {Param::AutoGain, 1}};
  const Values red{{Param::Color, 3}, {Param::Threshold, -8}, {Param::Ratio, 6}};
  const auto offer = [&](const Values& values, int y) {
    Offer o;
    o.parent = makeParent(0, y, 1000, 380);
    o.values = values;
    return o;
  };
  Image aloneAmber, aloneRed;
  {
    HostedUi ui(offer(amber, 0));
    ASSERT_TRUE(ui.made());
    aloneAmber = settled(ui);
  }
  {
    HostedUi ui(offer(red, 400));
    ASSERT_TRUE(ui.made());
    aloneRed = settled(ui);
  }
  ASSERT_NE(aloneAmber, aloneRed);

  HostedUi a(offer(amber, 0));
  HostedUi b(offer(red, 400));
  ASSERT_TRUE(a.made() && b.made());
  EXPECT_TRUE(settled(a, {&b}) == aloneAmber);
  EXPECT_TRUE(settled(b, {&a}) == aloneRed);
}

TEST_F(LV2UiTest, CleanupLeavesNothingBehind) {
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "after idle calls" : "without a single idle call");
    Offer offer;
    offer.parent = makeParent(0, 0, 1000, 380);
    auto ui = std::make_unique<HostedUi>(offer);
    ASSERT_TRUE(ui->made());
    const ::Window widget = ui->widget();
    if (turned) settled(*ui);
    ui->cleanup();
    XSync(display, False);
    XWindowAttributes a{};
    EXPECT_FALSE(XGetWindowAttributes(display, widget, &a)) << "the embedded window is gone";
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(display, *offer.parent, &root, &parent, &children, &count));
    if (children) XFree(children);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(oru_dispatch_drain_main_queue(), 0u) << "nothing left queued";
  }
}

TEST_F(LV2UiTest, WithoutAParentTheShowInterfaceOpensAWindowOfItsOwn) {
  const std::string title = contract::kProduct.name;
  ASSERT_TRUE(topLevelsNamed(title).empty());
  HostedUi ui(Offer{});
  ASSERT_TRUE(ui.made());
  EXPECT_EQ(ui.widget(), 0u);
  ui.idle();
  EXPECT_TRUE(topLevelsNamed(title).empty()) << "nothing shows before show()";

  ASSERT_EQ(ui.show(), 0);
  ASSERT_TRUE(idleUntil(ui, [&] { return topLevelsNamed(title).size() == 1; }));
  const ::Window window = topLevelsNamed(title).front();
  ASSERT_TRUE(idleUntil(ui, [&] { return mapState(window) == IsViewable; }));
  EXPECT_FALSE(capture(window).uniform()) << "the panel draws into it";
  EXPECT_EQ(ui.idle(), 0);

  ASSERT_EQ(ui.hide(), 0);
  EXPECT_TRUE(idleUntil(ui, [&] { return mapState(window) == IsUnmapped; }));
  EXPECT_EQ(ui.idle(), 0) << "hidden by the host, not closed by the user";
  ASSERT_EQ(ui.show(), 0);
  EXPECT_TRUE(idleUntil(ui, [&] { return mapState(window) == IsViewable; }));

  // The user closes it, as a window manager reports the close box.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, window, False, NoEventMask, &close);
  XFlush(display);
  EXPECT_TRUE(idleUntil(ui, [&] { return ui.idle() == 1; })) << "idle reports the close";
  EXPECT_EQ(ui.idle(), 1);
  ASSERT_EQ(ui.show(), 0);
  EXPECT_EQ(ui.idle(), 0) << "shown again";
  ui.cleanup();
  XSync(display, False);
  EXPECT_TRUE(topLevelsNamed(title).empty());
}

TEST_F(LV2UiTest, HostsSizeRequestPicksTheScaleThatFits) {
  Offer offer;
  offer.parent = makeParent(0, 0, 1920, 720);
  HostedUi ui(offer);
  ASSERT_TRUE(ui.made());
  settled(ui);
  struct Case {
    int width, height;
    std::pair<int, int> expected;  // the panel's new size in pixels
  };
  const Case cases[] = {
      {1440, 1000, {1440, 495}},  // the width limits: scale 1.5
      {1920, 429, {1248, 429}},   // the height limits: scale 1.3
      {100, 100, {720, 248}},     // below the grip's lower limit (0.75)
      {5000, 5000, {1920, 660}},  // above its upper limit (2)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(ui.requestSize(c.width, c.height), 0);
    EXPECT_TRUE(idleUntil(ui, [&] { return !ui.heard.sizes.empty() && ui.heard.sizes.back() == c.expected; }));
  }
  EXPECT_NE(ui.requestSize(0, 300), 0);
  EXPECT_NE(ui.requestSize(300, -1), 0);

  // The host's choice is not the user's: a new UI opens at the stored scale, 1.
  ui.cleanup();
  HostedUi next(offer);
  ASSERT_TRUE(next.made());
  EXPECT_EQ(next.heard.sizes.back(), panelPixels(1));
}

TEST_F(LV2UiTest, MonoPluginsRequestsGoToItsOwnAtomPort) {
  Offer offer;
  offer.edition = 1;
  offer.parent = makeParent(0, 0, 1000, 380);
  HostedUi ui(offer);
  ASSERT_TRUE(ui.made());
  ASSERT_TRUE(idleUntil(ui, [&] { return !ui.requests().empty(); }));
  for (const Heard::Write& w : ui.heard.writes) {
    if (w.format != 0) {
      EXPECT_EQ(w.port, lv2::controlAtomPort(1));
    }
  }
}

TEST_F(LV2UiTest, InstantiateRefusesWhatItCannotServe) {
  struct Case {
    const char* name;
    std::function<void(Offer&)> change;
  };
  const ::Window gone = makeParent(0, 0, 100, 100);
  XDestroyWindow(display, gone);
  parents.pop_back();
  XSync(display, False);
  const Case cases[] = {
      {"another plug-in's URI", [](Offer& o) { o.pluginURI = "urn:example:other"; }},
      {"no URID map", [](Offer& o) { o.map = false; }},
      {"no idle calls", [](Offer& o) { o.idleInterface = false; }},
      {"a parent window that does not exist", [&](Offer& o) { o.parent = gone; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Offer offer;
    c.change(offer);
    HostedUi ui(offer);
    EXPECT_FALSE(ui.made());
  }
  const LV2UI_Descriptor* descriptor = UiBinary::get().descriptor;
  EXPECT_EQ(descriptor->URI, lv2::uiURI());
  EXPECT_EQ(UiBinary::get().entry(1), nullptr) << "one UI";
  EXPECT_EQ(descriptor->extension_data("urn:example:unknown"), nullptr);
}

}  // namespace
}  // namespace oru::test
