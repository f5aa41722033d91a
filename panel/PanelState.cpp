// A panel's own state, attached to its controller.
#include "PanelState.h"

#include "PanelShared.h"

#include <memory>
#include <utility>

namespace oru::ui::sorvanta {

namespace {

constexpr int kStartRow = 1;  // ICE: what a panel's colours hold before its first applyTheme

}  // namespace

PanelState::PanelState() : palette(paletteOf(kStartRow)) {}

PanelState& panelState(PanelController& pc) {
  if (auto* state = dynamic_cast<PanelState*>(pc.attachment.get())) return *state;
  auto state = std::make_unique<PanelState>();
  PanelState& attached = *state;
  pc.attachment = std::move(state);
  return attached;
}

}  // namespace oru::ui::sorvanta
