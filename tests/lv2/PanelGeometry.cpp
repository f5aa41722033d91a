// Prints where the compressor panel's parts lie and the colours it draws them in, read from the panel's
// own constants, so that the jalv.gtk3 test (jalv-gtk-shows-panel) finds them in a screenshot without a
// copy of the layout: one "name=values" line each, positions and sizes in panel points, colours as
// RRGGBB. The palette is the one a new panel opens with, that of the COLOR parameter's default (ICE).
#include <PanelShared.h>
#include <rack/Rack.h>

#include <Parameters.h>

#include <AppKit/Geometry.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

void printPoint(const char* name, const appkit::Point& p) { std::printf("%s=%g %g\n", name, p.x, p.y); }

void printRect(const char* name, const appkit::Rect& r) {
  std::printf("%s=%g %g %g %g\n", name, r.origin.x, r.origin.y, r.size.width, r.size.height);
}

void printColour(const char* name, int32_t rgb) { std::printf("%s=%06x\n", name, static_cast<unsigned>(rgb)); }

}  // namespace

int main() {
  using namespace oru::ui;
  using contract::Param;
  std::printf("panel_size=%g %g\n", rack::kRackWidth, sorvanta::kPanelHeight);
  std::printf("header_height=%g\n", rack::kHeaderHeight);
  printRect("drawer_tab", rack::kDrawerBtn);
  printRect("lcd", sorvanta::kLcd);
  printPoint("threshold_knob", sorvanta::kThrKnob);
  printRect("learn_button", sorvanta::kLearnBtn);
  printRect("new_hit_button", sorvanta::kNewHitBtn);
  const auto& palette = sorvanta::kPals[static_cast<size_t>(contract::row(Param::Color).defaultValue)];
  printColour("lcd_top", palette.LCD0);
  printColour("lcd_bottom", palette.LCD1);
  printColour("segment", palette.SEG);
  return 0;
}
