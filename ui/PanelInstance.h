// What a panel knows of the plug-in instance it controls, and all it may do to it. A plug-in format gives
// the panel one implementation: the Audio Unit one makes the host's parameter and property calls, the
// LV2 one writes through the host's write function and reads what the port events and the status atoms
// brought. The controller and the panels call only this, so none of them knows which format it runs in.
// Main thread only.
#pragma once

#include <LearnBlock.h>
#include <RenderStatus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oru::ui {

// A factory preset as the header lists it.
struct FactoryPreset {
  int32_t number = 0;
  std::string name;
};

// The preset the instance reports as its present one.
struct PresentPreset {
  int32_t number = -1;              // a factory preset's number, or negative for a user preset
  std::optional<std::string> name;  // nothing when the instance gave none
};

class PanelInstance {
 public:
  virtual ~PanelInstance() = default;

  // The parameter's present value, as far as the panel can know it; nothing when it cannot be read.
  virtual std::optional<float> parameter(uint32_t id) = 0;
  // The user's edit: the instance and the host both hear the new value.
  virtual void setParameter(uint32_t id, float value) = 0;
  // The user takes hold of (begin) or lets go of a control bound to id.
  virtual void gesture(uint32_t id, bool begin) = 0;

  // The render status; nothing when none is known (the panel then treats audio as running).
  virtual std::optional<contract::RenderStatus> renderStatus() = 0;
  // Fills block with the newest learn block and returns true; false when none can be had. Asking also
  // tells the instance that the panel wants the block for now.
  virtual bool learnBlock(contract::LearnBlock& block) = 0;

  virtual std::vector<FactoryPreset> factoryPresets() = 0;
  virtual std::optional<PresentPreset> presentPreset() = 0;
  // Makes preset the present one, its values the instance's.
  virtual void choosePreset(const FactoryPreset& preset) = 0;

 protected:
  PanelInstance() = default;
  PanelInstance(const PanelInstance&) = default;
  PanelInstance& operator=(const PanelInstance&) = default;
};

}  // namespace oru::ui
