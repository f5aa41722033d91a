// A stand-in for the product's panel until it exists: the bare rack, with its header and drawer and
// nothing on the faceplate, so that the bundle links and a host can open a view of it.
#include "PanelBuilder.h"

#include "rack/Rack.h"

namespace oru::ui {

namespace {

constexpr double kInterimPanelHeight = 330;

}  // namespace

std::unique_ptr<PanelController> buildSorvantaPanel(AudioUnit au) {
  return rack::makePanel(au, "sorvanta", kInterimPanelHeight);
}

}  // namespace oru::ui
