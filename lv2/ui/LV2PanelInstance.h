// The panel's instance in an LV2 host: what the panel knows is what the host's port events brought (the
// controls and meters as control ports, the render status and the learn block as answers on the notify
// port), and what it does goes out through the host's write function (control ports, requests on the
// control atom port) and its touch feature (gestures). The panel and the plug-in share no memory.
//
// Requests: the panel asks for the render status on every poll and for the learn block while it draws
// the LEARN display; each ask may write one request (the learn block wanted when it was asked for since
// the last request), at most one per poll period and, while the last one is unanswered, one every
// kRetrySeconds, so that a host whose plug-in does not run gets a trickle, never a flood.
//
// Main (UI) thread only, like the host's UI calls.
#pragma once

#include <PanelAtoms.h>
#include <PanelInstance.h>
#include <Parameters.h>

#include <LearnBlock.h>
#include <RenderStatus.h>

#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace oru::lv2 {

// What the host gave the UI to reach its plug-in.
struct UiHost {
  LV2UI_Write_Function write = nullptr;
  LV2UI_Controller controller = nullptr;
  const LV2UI_Touch* touch = nullptr;  // null when the host offers no ui:touch
};

// The URIDs the UI's atoms use: the conversation's, and the event-transfer format of atom port events.
struct UiURIDs {
  StatusURIDs status;
  LV2_URID eventTransfer;
};

// Through the host's map; nothing when the map gives 0 for any. Throws std::bad_alloc when the URIs cannot
// be made.
std::optional<UiURIDs> mapUiURIDs(const LV2_URID_Map& map);

class LV2PanelInstance final : public ui::PanelInstance {
 public:
  // Seconds on a clock that never goes back; the steady clock unless a test gives its own.
  using Clock = std::function<double()>;

  // Requests go out at most this often: the panel's poll period.
  static constexpr double kRequestSeconds = 1.0 / 30;
  // A request still unanswered after this long is written again (the plug-in may not run, or the host may
  // have dropped it).
  static constexpr double kRetrySeconds = 0.5;

  // channels picks the atom ports (those of the plug-in the UI was made for).
  LV2PanelInstance(UiHost host, const UiURIDs& urids, unsigned channels, Clock clock = {});

  // A port event from the host: a control port's value (format 0, one float) or, on the notify port, an
  // atom (format atom:eventTransfer) holding a status or learn answer. Anything else, or anything that
  // does not lie wholly inside the size the host gave, is ignored. True when a learn block arrived: the
  // LEARN display that asked for it shows it once redrawn, and the panel's poll does not see it come.
  bool portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) noexcept;

  // The last value a port event brought or the panel wrote; nothing until one did.
  std::optional<float> parameter(uint32_t id) override;
  // Writes the control port and remembers the value. A meter, or an ID without a port, is not written.
  void setParameter(uint32_t id, float value) override;
  // ui:touch, when the host offers it.
  void gesture(uint32_t id, bool begin) override;

  // The last status answer (nothing before one came); asks again.
  std::optional<contract::RenderStatus> renderStatus() override;
  // The last learn answer (false before one came); asks again, with the learn block wanted.
  bool learnBlock(contract::LearnBlock& block) override;

  // The contract's factory presets, numbered by position.
  std::vector<ui::FactoryPreset> factoryPresets() override;
  // The preset the panel chose last; before any choice, the first factory preset whose values are all
  // known and equal to the ports', else a user state without a name (number -1).
  std::optional<ui::PresentPreset> presentPreset() override;
  // Writes the preset's values, the lock switch before the parameter it locks, and makes it the present
  // one. A number that is no factory preset's does nothing.
  void choosePreset(const ui::FactoryPreset& preset) override;

 private:
  void ask(bool learn);
  void write(uint32_t id, float value);
  bool readAnswer(const unsigned char* atom, uint32_t size) noexcept;

  const UiHost host;
  const UiURIDs urids;
  const uint32_t controlPort, notifyPort;
  const Clock clock;

  std::array<std::optional<float>, contract::Param::Count> values{};
  std::optional<contract::RenderStatus> status;
  std::unique_ptr<contract::LearnBlock> learn;  // the last learn answer; null before one
  std::optional<int32_t> chosenPreset;

  bool learnWanted = false;       // learnBlock was called since the last request
  bool asked = false;             // a request was written
  bool answered = false;          // an answer came since the last request
  double lastRequestSeconds = 0;  // when the last request was written
};

}  // namespace oru::lv2
