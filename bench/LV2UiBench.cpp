// The LV2 UI as a host drives it, at backing scales 1 and 2: the UI from the built bundle embedded in an X
// window of the benchmark's own, fed the port events a host sends and turned by idle calls. An idle call
// with nothing changed (a host makes 30 or more a second), and the idle call that redraws after a meter
// moved (its poll timer due: poll, request, frame, copy to the screen). Next to them the component's view
// of a Sorvanta opened from the built component: its frame as drawRect draws it into an offscreen bitmap
// (the shape of the panel benchmarks), and the same redraw in a window of its own through one run-loop
// turn, the path the LV2 frame takes. Needs an X display (./run bench runs it under tests/appkit/with-xvfb).
#include "LV2Host.h"
#include "LV2UiBinary.h"
#include "LoaderInstance.h"

#include <Parameters.h>

#include <AppKit/Bitmap.h>
#include <AppKit/ClassRegistry.h>
#include <AppKit/GraphicsContext.h>
#include <AppKit/RunLoop.h>
#include <AppKit/View.h>
#include <AppKit/Window.h>
#include <AudioToolbox/AudioToolbox.h>
#include <AudioToolbox/AudioUnitProperties.h>
#include <oru/CFRef.h>

#include <benchmark/benchmark.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xlib.h>

namespace {

using contract::Param;

// Longer than the panel's 1/30 s poll period: after it the next turn polls.
constexpr auto kPastPollPeriod = std::chrono::milliseconds(40);

using oru::test::UiBinary;

// One UI embedded in a window of the benchmark's connection, with every port at its default.
class EmbeddedUi {
 public:
  EmbeddedUi(Display* display, double scale) : x(display), scaleValue(static_cast<float>(scale)) {
    const UiBinary& binary = UiBinary::get();
    descriptor = binary.descriptor;
    if (descriptor == nullptr || x == nullptr) return;
    parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1920, 720, 0, 0, 0);
    XMapWindow(x, parent);
    XSync(x, False);
    oru::test::LV2World& w = oru::test::LV2World::get();
    options[0] = {LV2_OPTIONS_INSTANCE, 0, w.mapURI(LV2_UI__scaleFactor), sizeof scaleValue, w.mapURI(LV2_ATOM__Float),
                  &scaleValue};
    mapFeature = {LV2_URID__map, w.map()};
    parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))};
    idleFeature = {LV2_UI__idleInterface, nullptr};
    optionsFeature = {LV2_OPTIONS__options, options.data()};
    const LV2_Feature* features[] = {&mapFeature, &parentFeature, &idleFeature, &optionsFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    handle = descriptor->instantiate(descriptor, oru::lv2::pluginURI(0).c_str(), binary.bundle.c_str(), &ignoreWrite,
                                     nullptr, &widget, features);
    if (handle == nullptr) return;
    idleApi = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    for (uint32_t id = 0; id < Param::Count; ++id) port(id, contract::row(id).defaultValue);
    // Drawn, and past its first polls.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end) idle();
  }
  ~EmbeddedUi() {
    if (handle != nullptr) descriptor->cleanup(handle);
    if (parent != 0) XDestroyWindow(x, parent);
    if (x != nullptr) XSync(x, False);
  }
  EmbeddedUi(const EmbeddedUi&) = delete;
  EmbeddedUi& operator=(const EmbeddedUi&) = delete;

  bool made() const { return handle != nullptr && idleApi != nullptr; }
  void port(uint32_t index, float value) { descriptor->port_event(handle, index, sizeof value, 0, &value); }
  int idle() { return idleApi->idle(handle); }

 private:
  static void ignoreWrite(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

  Display* x;
  ::Window parent = 0;
  float scaleValue;
  const LV2UI_Descriptor* descriptor = nullptr;
  LV2UI_Handle handle = nullptr;
  const LV2UI_Idle_Interface* idleApi = nullptr;
  std::array<LV2_Options_Option, 2> options{};
  LV2_Feature mapFeature{}, parentFeature{}, idleFeature{}, optionsFeature{};
};

// The benchmark's own connection, to make the parent windows on; null without a display.
Display* display() {
  static Display* const connection = XOpenDisplay(nullptr);
  return connection;
}

bool ready(benchmark::State& state, const EmbeddedUi& ui) {
  if (ui.made()) return true;
  state.SkipWithError(display() ? "the LV2 UI could not be made from the built bundle" : "no X display");
  return false;
}

// An idle call while nothing changes: the main queue, the X connection, the poll timer when due.
void LV2UiIdleUnchanged(benchmark::State& state) {
  EmbeddedUi ui(display(), static_cast<double>(state.range(0)));
  if (!ready(state, ui)) return;
  for (auto _ : state) benchmark::DoNotOptimize(ui.idle());
}
BENCHMARK(LV2UiIdleUnchanged)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The idle call after a meter moved, its poll timer due: the poll sees the meter, the panel redraws and
// the frame goes to the screen.
void LV2UiMeterFrame(benchmark::State& state) {
  EmbeddedUi ui(display(), static_cast<double>(state.range(0)));
  if (!ready(state, ui)) return;
  float level = -12;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(kPastPollPeriod);
    level = level < -18 ? -12.0f : -24.0f;
    ui.port(Param::InL, level);
    state.ResumeTiming();
    ui.idle();
  }
}
BENCHMARK(LV2UiMeterFrame)->ArgName("scale")->Arg(1)->Arg(2)->Iterations(60)->Unit(benchmark::kMillisecond);

// The component's view of an instance of the built component, as a host gets it: the class its view
// information names, through the class registry. Kept until the program ends; null without the bundle.
struct ComponentView {
  static ComponentView& get() {
    static ComponentView* const made = new ComponentView;
    return *made;
  }
  oru::test::LoaderInstance instance;
  std::unique_ptr<appkit::ViewFactory> factory;
  std::shared_ptr<appkit::View> view;

 private:
  ComponentView() {
    if (!instance.unit()) return;
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    if (AudioUnitGetProperty(instance.unit(), kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size) !=
        noErr)
      return;
    const oru::CFRef<CFURLRef> location(info.mCocoaAUViewBundleLocation);
    const oru::CFRef<CFStringRef> name(info.mCocoaAUViewClass[0]);
    char className[256] = {};
    if (!name || !CFStringGetCString(name.get(), className, sizeof className, kCFStringEncodingUTF8)) return;
    factory = appkit::makeViewFactory(className);
    if (factory) view = factory->uiViewForAudioUnit(instance.unit(), appkit::Size{});
  }
};

// The view's frame as drawRect draws it into an offscreen bitmap at the backing scale, the static layer
// cached (range(0) is the backing scale).
void ComponentViewFrame(benchmark::State& state) {
  const std::shared_ptr<appkit::View>& view = ComponentView::get().view;
  if (!view) {
    state.SkipWithError("no view from Sorvanta.component beside the benchmark's folder");
    return;
  }
  const double scale = static_cast<double>(state.range(0));
  const appkit::Size size = view->frame().size;
  appkit::Bitmap bitmap(static_cast<int>(std::ceil(size.width * scale)),
                        static_cast<int>(std::ceil(size.height * scale)));
  bitmap.setSize(size);
  const std::unique_ptr<appkit::GraphicsContext> context = bitmap.makeContext();
  const appkit::CurrentContextScope current(context.get());
  view->drawRect(view->bounds());  // renders the static layer once
  for (auto _ : state) view->drawRect(view->bounds());
}
BENCHMARK(ComponentViewFrame)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same view in a window of its own: one run-loop turn with its poll timer due and the view marked for
// display, as the LV2 frame is drawn and shown.
void ComponentWindowFrame(benchmark::State& state) {
  const std::shared_ptr<appkit::View>& view = ComponentView::get().view;
  std::unique_ptr<appkit::Window> window =
      view ? appkit::Window::make(view->frame().size, "bench", static_cast<double>(state.range(0))) : nullptr;
  if (!window) {
    state.SkipWithError(view ? "no X display" : "no view from Sorvanta.component beside the benchmark's folder");
    return;
  }
  window->setContentView(view);
  window->show();
  appkit::RunLoop::main().runFor(0.3);
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(kPastPollPeriod);
    view->setNeedsDisplay();
    state.ResumeTiming();
    appkit::RunLoop::main().runOnce(0);
  }
  window->setContentView(nullptr);
}
BENCHMARK(ComponentWindowFrame)->ArgName("scale")->Arg(1)->Arg(2)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
