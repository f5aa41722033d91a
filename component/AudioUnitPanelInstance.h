// The panel's instance in the Audio Unit edition: every read and write is a host call on the unit, made
// as a host makes it (global scope, element 0), so the host's listeners hear the panel's edits and
// gestures like any other. Main thread.
#pragma once

#include <PanelInstance.h>

#include <AudioToolbox/AudioToolbox.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace oru::ui {

class AudioUnitPanelInstance final : public PanelInstance {
 public:
  // The unit stays the host's: it must outlive this object.
  explicit AudioUnitPanelInstance(AudioUnit unit) noexcept : au(unit) {}

  AudioUnit unit() const noexcept { return au; }

  // AudioUnitGetParameter.
  std::optional<float> parameter(uint32_t id) override;
  // AUParameterSet with no listener left out and buffer offset 0.
  void setParameter(uint32_t id, float value) override;
  // A begin or end gesture event through AUEventListenerNotify, sent to every listener.
  void gesture(uint32_t id, bool begin) override;

  // The render-status property.
  std::optional<contract::RenderStatus> renderStatus() override;
  // The learn property, refused unless it fills the whole block.
  bool learnBlock(contract::LearnBlock& block) override;

  // The FactoryPresets property: the numbers and copies of the names; the array is released.
  std::vector<FactoryPreset> factoryPresets() override;
  // The PresentPreset property, its name copied and the reference to it released.
  std::optional<PresentPreset> presentPreset() override;
  // Sets the PresentPreset property to the preset's number and name.
  void choosePreset(const FactoryPreset& preset) override;

 private:
  AudioUnit au;
};

// The panel's instance for unit; null for a null unit (a panel without an instance).
std::unique_ptr<PanelInstance> panelInstanceOf(AudioUnit unit);

}  // namespace oru::ui
