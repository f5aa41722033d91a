// The header's changing parts: the present preset's name and the update notice.
#include "DrawHelpers.h"
#include "Rack.h"

#include <AppKit/BezierPath.h>
#include <UpdateCheck.h>

#include <optional>
#include <string>

namespace oru::ui::rack {

namespace {

// Font names as the platform looks them up, and the vertical centre that both of the header's
// changing texts share.
constexpr const char* kDemiBold = "AvenirNext-DemiBold";
constexpr double kHeaderTextY = 18;
constexpr int32_t kNoticeColour = 0xF2A33A;

}  // namespace

void drawHeaderDynamic(const PanelController& pc) {
  // Empty without an instance or after a failed read; the line below also shows the dash when a
  // preset was read but carries no name.
  const std::optional<PresentPreset> present = pc.instance ? pc.instance->presentPreset() : std::nullopt;
  const std::string name = present && present->name ? *present->name : "—";
  textFont(name, kDemiBold, {kPreset.midX(), kHeaderTextY}, 10.5, rgb(0xEDE3CF), 1.2);

  // The copy is held for the whole block, so the test and the text drawn use the same version.
  if (const std::optional<std::string> version = update::available()) {
    // Radius 10 is half of kUpdate's height of 20, which makes both ends half circles.
    appkit::BezierPath notice = appkit::BezierPath::roundedRect(kUpdate, 10, 10);
    rgb(kNoticeColour, 0.14).setFill();
    notice.fill();
    notice.setLineWidth(1);
    rgb(kNoticeColour, 0.85).setStroke();
    notice.stroke();
    textFont("UPDATE  " + *version, kDemiBold, {kUpdate.midX(), kHeaderTextY}, 9, rgb(kNoticeColour), 1.6);
  }
}

}  // namespace oru::ui::rack
