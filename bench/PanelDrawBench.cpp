// Drawing speed of the panel: the controls of a panel like the product's (a dozen knobs, LED buttons and
// a radio row) drawn into an offscreen bitmap at backing scales 1 and 2, as the view does every frame,
// each kind of control alone, and a knob drawn without the face cache; the whole frame of a panel on the
// rack (the static layer, a frame over the cached static layer) and the poll of an unchanged instance.
#include "AudioUnitPanelInstance.h"
#include "ControlRendering.h"
#include "DrawHelpers.h"
#include "LoaderInstance.h"
#include "PanelController.h"
#include "Theme.h"
#include "rack/Rack.h"

#include <AppKit/Graphics.h>
#include <AudioToolbox/AudioToolbox.h>
#include <dispatch/dispatch.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using oru::ui::Control;
using oru::ui::PanelController;

constexpr double kWidth = 960, kHeight = 330;

oru::ui::Theme benchTheme() {
  oru::ui::Theme t;
  t.silk = 0xE8E0D0;
  t.accent = 0xF2A33A;
  t.accent2 = 0xF2A33A;
  t.knobMark = 0xF4F4F4;
  t.capLight = 0x4A4C50;
  t.capDark = 0x232427;
  t.tick = -1;
  t.fontName = "AvenirNext-Regular";
  t.boldFontName = "AvenirNext-DemiBold";
  return t;
}

std::string decibels(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", static_cast<double>(v));
  return text;
}

Control knob(double x, double y, double radius, const char* label, float value) {
  Control c;
  c.kind = oru::ui::kKnob;
  c.x = x;
  c.y = y;
  c.size = radius;
  c.label = label;
  c.labelSize = radius >= 21 ? 8 : 7.5;
  c.minValue = -40;
  c.maxValue = 20;
  c.value = value;
  c.format = decibels;
  return c;
}

Control led(double x, double y, const char* label, float value, int32_t border = -1) {
  Control c;
  c.kind = oru::ui::kLedButton;
  c.x = x;
  c.y = y;
  c.size = 0.85;
  c.label = label;
  c.value = value;
  c.ledColor = border;
  return c;
}

// A panel with no instance behind it, filled with the controls of a typical face.
std::unique_ptr<PanelController> makeBenchPanel() {
  auto panel = std::make_unique<PanelController>(nullptr, appkit::Size{kWidth, kHeight}, "bench");
  panel->theme = benchTheme();
  auto& controls = panel->controls;
  const char* knobs[] = {"THRESHOLD", "RATIO", "KNEE", "ATTACK", "RELEASE", "OUTPUT", "MIX"};
  for (int i = 0; i < 7; ++i) {
    controls.push_back(knob(90 + 110 * i, 150, i % 3 ? 19 : 21, knobs[i], -40 + 8.5f * static_cast<float>(i)));
  }
  controls.push_back(led(130, 260, "AUTO GAIN", 1, 0xF2A33A));
  controls.push_back(led(200, 260, "LOOK-AHEAD", 0));
  controls.push_back(led(270, 260, "DELTA", 1));
  controls.push_back(led(340, 260, "LEARN", 0));
  Control radio;
  radio.kind = oru::ui::kRadioRow;
  radio.x = 560;
  radio.y = 260;
  radio.size = 0.9;
  radio.itemSpacing = 1.3;
  radio.items = {"STEREO", "M/S", "L/R"};
  radio.maxValue = 2;
  radio.value = 1;
  controls.push_back(radio);
  return panel;
}

// An offscreen frame at a backing scale, current while it lives.
struct Frame {
  explicit Frame(double scale)
      : bitmap(static_cast<int>(kWidth * scale), static_cast<int>(kHeight * scale)),
        context((bitmap.setSize({kWidth, kHeight}), bitmap.makeContext())),
        scope(context.get()) {}
  appkit::Bitmap bitmap;
  std::unique_ptr<appkit::GraphicsContext> context;
  appkit::CurrentContextScope scope;
};

// The twelve controls, drawn in order as the frame draws them (range(0) is the backing scale).
void PanelControls(benchmark::State& state) {
  const std::unique_ptr<PanelController> panel = makeBenchPanel();
  Frame frame(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    for (const Control& c : panel->controls) panel->drawControl(c);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(panel->controls.size()));
}
BENCHMARK(PanelControls)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One control of each kind at backing scale 2 (range(0) is its index in the bench panel).
void OneControl(benchmark::State& state) {
  const std::unique_ptr<PanelController> panel = makeBenchPanel();
  const Control& c = panel->controls.at(static_cast<size_t>(state.range(0)));
  Frame frame(2);
  for (auto _ : state) panel->drawControl(c);
}
BENCHMARK(OneControl)->ArgName("control")->Arg(0)->Arg(7)->Arg(11)->Unit(benchmark::kMicrosecond);

// The knob drawn whole with drawKnob at backing scale 2, as drawControl would without its face cache.
void KnobWithoutCache(benchmark::State& state) {
  const oru::ui::Theme theme = benchTheme();
  Frame frame(2);
  for (auto _ : state) oru::ui::drawKnob(theme, {90, 150}, 21, 0.4f, std::nullopt, 135, -1, 11, -1, -1, false);
}
BENCHMARK(KnobWithoutCache)->Unit(benchmark::kMicrosecond);


// The whole frame -----------------------------------------------------------------------------------------

// Brushed grey metal of moderate grain, as a product's chrome might be.
constexpr oru::ui::rack::Look kBenchLook{
    0x4A4D52, 0x5C6066, 0x3C3F43, 0.8,
    0x2A2B2E, 0x1C1D1F, 0x151617, 0x0F1011, 0x0A0A0B,
    0x3A3C40, 0x45484C, 0x303236, 0.7,
    0xE8E0D0, 0x9C9486, 0.12, 0.35,
};

// One Sorvanta instance for the benchmarks that poll, opened from the built bundle and kept open until the
// program ends; null when the bundle is not there.
AudioUnit benchInstance() {
  static const oru::test::LoaderInstance* const instance = [] {
    const auto* opened = new oru::test::LoaderInstance;
    while (oru_dispatch_drain_main_queue() > 0) {
    }
    return opened;
  }();
  return instance->unit();
}

// The bench face on the rack: chrome in the static layer, the header's name and notice in the dynamic
// one, the controls bound to the first parameters and the meters of the display polled.
std::unique_ptr<PanelController> makeRackPanel(AudioUnit au) {
  std::unique_ptr<PanelController> panel = oru::ui::rack::makePanel(oru::ui::panelInstanceOf(au), "bench", kHeight);
  panel->drawerOpen = false;
  panel->theme = benchTheme();
  panel->controls = makeBenchPanel()->controls;
  for (size_t i = 0; i < panel->controls.size(); ++i) panel->controls[i].param = static_cast<uint32_t>(i);
  for (uint32_t meter = 13; meter <= 24; ++meter) panel->meters.emplace_back(meter, 0.0f);
  panel->drawStatic = [](PanelController& pc) { oru::ui::rack::drawChrome(pc, kBenchLook, {}, kHeight); };
  panel->drawDynamic = [](PanelController& pc) { oru::ui::rack::drawHeaderDynamic(pc); };
  return panel;
}

// The static layer (chrome) rendered at UI scale 1 on a backing scale of 2, as after a scale change.
void StaticLayer(benchmark::State& state) {
  const std::unique_ptr<PanelController> panel = makeRackPanel(benchInstance());
  panel->backingScale = 2;
  for (auto _ : state) panel->renderStatic();
}
BENCHMARK(StaticLayer)->Unit(benchmark::kMillisecond);

// One frame as drawRect draws it, the static layer already cached (range(0) is the backing scale).
void CachedFrame(benchmark::State& state) {
  const std::unique_ptr<PanelController> panel = makeRackPanel(benchInstance());
  panel->backingScale = static_cast<double>(state.range(0));
  Frame frame(panel->backingScale);
  panel->draw();  // renders the static layer once
  for (auto _ : state) panel->draw();
}
BENCHMARK(CachedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The timer's poll of an instance whose controls and meters do not change.
void PollUnchanged(benchmark::State& state) {
  const AudioUnit au = benchInstance();
  if (!au) {
    state.SkipWithError("no Sorvanta.component beside the benchmark's folder");
    return;
  }
  const std::unique_ptr<PanelController> panel = makeRackPanel(au);
  panel->poll();
  panel->poll();
  for (auto _ : state) benchmark::DoNotOptimize(panel->poll());
}
BENCHMARK(PollUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
