// Drawing speed of the compressor panel's moving parts on a real instance, at backing scales 1 and 2:
// the live display with the meters (the TO EVEN overlay and its chevrons up), the live display in its
// LEARN branch with a captured hit, the zoom window's frame at the size it opens with, and the whole
// panel frame (cached static layer, live display) as the view draws it 30 times a second.
#include "HostRender.h"
#include "LoaderInstance.h"

#include <AudioUnitPanelInstance.h>
#include <PanelController.h>
#include <PanelShared.h>
#include <ZoomWindow.h>
#include <rack/Rack.h>

#include <AppKit/Bitmap.h>
#include <AppKit/GraphicsContext.h>
#include <AudioToolbox/AudioToolbox.h>
#include <dispatch/dispatch.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

namespace sorvanta = oru::ui::sorvanta;
using oru::ui::PanelController;

constexpr double kWidth = 960, kHeight = 330;
// Parameter IDs.
constexpr AudioUnitParameterID kLearn = 28, kLearnHit = 29;

// An offscreen frame of a size in points at a backing scale, current while it lives.
struct Frame {
  Frame(double width, double height, double scale)
      : bitmap(static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(height * scale))),
        context((bitmap.setSize({width, height}), bitmap.makeContext())),
        scope(context.get()) {}
  appkit::Bitmap bitmap;
  std::unique_ptr<appkit::GraphicsContext> context;
  appkit::CurrentContextScope scope;
};

// Renders seconds of a signal of constant magnitude (alternating sign) through the instance.
void render(AudioUnit unit, double seconds, float amplitude) {
  static float level = 0;
  static oru::test::InputFeed input{[](unsigned, std::uint64_t n) { return n % 2 ? -level : level; }};
  level = amplitude;
  const AURenderCallbackStruct callback = input.callback();
  AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                       sizeof callback);
  constexpr UInt32 kFrames = 512;
  oru::test::HostBuffers output(2, kFrames);
  for (long frames = std::lround(seconds * 44100); frames > 0; frames -= kFrames) {
    const AudioTimeStamp stamp = oru::test::sampleTime(static_cast<double>(input.position));
    AudioUnitRenderActionFlags flags = 0;
    AudioUnitRender(unit, &flags, &stamp, 0, kFrames, output.own(kFrames));
  }
}

// The instance from the built bundle, initialised, with one captured hit in its learn block (rendered with
// LEARN on, which is then switched off again), kept open until the program ends. Null without the bundle.
AudioUnit benchInstance() {
  static const oru::test::LoaderInstance* const instance = [] {
    const auto* opened = new oru::test::LoaderInstance;
    if (const AudioUnit unit = opened->unit(); unit && AudioUnitInitialize(unit) == noErr) {
      AudioUnitSetParameter(unit, kLearn, kAudioUnitScope_Global, 0, 1, 0);
      AudioUnitSetParameter(unit, kLearnHit, kAudioUnitScope_Global, 0, 1, 0);
      render(unit, 0.3, 0.02f);
      render(unit, 0.03, 0.5f);
      render(unit, 0.9, 0.1f);
      AudioUnitSetParameter(unit, kLearn, kAudioUnitScope_Global, 0, 0, 0);
    }
    while (oru_dispatch_drain_main_queue() > 0) {
    }
    return opened;
  }();
  return instance->unit();
}

// The product's panel hooks on the rack, with the meters of a signal under compression: the level dot,
// a moving deficit (the TO EVEN band and chevrons) and lit rings.
std::unique_ptr<PanelController> makeDisplayPanel(AudioUnit au, bool learn) {
  std::unique_ptr<PanelController> panel = oru::ui::rack::makePanel(oru::ui::panelInstanceOf(au), "bench", kHeight);
  sorvanta::applyTheme(*panel, 1);
  panel->drawerOpen = false;
  panel->drawStatic = sorvanta::drawStatic;
  panel->drawDynamic = sorvanta::drawDynamic;
  panel->meters = {{13, -9.5f}, {14, -11},  {15, -6.5f}, {16, -1.2f}, {17, -14},
                   {18, -13.8f}, {21, 0},   {22, -8},    {23, 4},     {kLearn, learn ? 1.0f : 0.0f}};
  return panel;
}

bool ready(benchmark::State& state, AudioUnit au) {
  if (au) return true;
  state.SkipWithError("no Sorvanta.component beside the benchmark's folder");
  return false;
}

// drawDynamic alone, meters branch (range(0) is the backing scale).
void LiveDisplayMeters(benchmark::State& state) {
  const AudioUnit au = benchInstance();
  if (!ready(state, au)) return;
  const auto panel = makeDisplayPanel(au, false);
  Frame frame(kWidth, kHeight, static_cast<double>(state.range(0)));
  sorvanta::drawDynamic(*panel);  // the smoothing's first step lands on the target
  for (auto _ : state) sorvanta::drawDynamic(*panel);
}
BENCHMARK(LiveDisplayMeters)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// drawDynamic alone, LEARN branch with a capture: the block fetched, overview and envelope drawn.
void LiveDisplayLearn(benchmark::State& state) {
  const AudioUnit au = benchInstance();
  if (!ready(state, au)) return;
  const auto panel = makeDisplayPanel(au, true);
  Frame frame(kWidth, kHeight, static_cast<double>(state.range(0)));
  for (auto _ : state) sorvanta::drawDynamic(*panel);
}
BENCHMARK(LiveDisplayLearn)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The zoom window's frame at the size it opens with on a 1440 x 900 screen (1224 x 666 points).
void ZoomWindowFrame(benchmark::State& state) {
  const AudioUnit au = benchInstance();
  if (!ready(state, au)) return;
  const auto panel = makeDisplayPanel(au, true);
  const double w = std::min(0.85 * 900 * 412 / 216, 0.85 * 1440), h = 216 * w / 412 + 24;
  sorvanta::ZoomView view(appkit::makeRect(0, 0, w, h));
  view.pc = panel.get();
  Frame frame(w, h, static_cast<double>(state.range(0)));
  for (auto _ : state) view.drawRect(view.bounds());
}
BENCHMARK(ZoomWindowFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The panel's frame as the view draws it (no controls): the cached static layer, then the live display,
// meters (0) or LEARN (1) branch; range(0) is the backing scale.
void PanelFrame(benchmark::State& state) {
  const AudioUnit au = benchInstance();
  if (!ready(state, au)) return;
  const auto panel = makeDisplayPanel(au, state.range(1) != 0);
  panel->backingScale = static_cast<double>(state.range(0));
  Frame frame(kWidth, kHeight, panel->backingScale);
  panel->draw();  // renders the static layer once
  for (auto _ : state) panel->draw();
}
BENCHMARK(PanelFrame)->ArgNames({"scale", "learn"})->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// The product's static layer (chrome, artwork, LCD glass), re-rendered each iteration; range(0) is the
// backing scale, range(1) the drawer (open or closed).
void StaticLayer(benchmark::State& state) {
  const AudioUnit au = benchInstance();
  if (!ready(state, au)) return;
  const auto panel = makeDisplayPanel(au, false);
  panel->backingScale = static_cast<double>(state.range(0));
  panel->drawerOpen = state.range(1) != 0;
  for (auto _ : state) panel->renderStatic();
}
BENCHMARK(StaticLayer)->ArgNames({"scale", "drawer"})->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
