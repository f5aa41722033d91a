// The panel's instance in the Audio Unit edition, where the controller and header tests do not reach it:
// presets chosen through it and by the host read back with their numbers and names, and a unit that
// answers no parameter and no property (or the learn property with less than a block) gives nothing
// rather than a stale or partial record.
#include "TestInstance.h"

#include <AudioUnitPanelInstance.h>
#include <LearnBlock.h>
#include <PanelInstance.h>

#include <AudioToolbox/AudioToolbox.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using oru::ui::AudioUnitPanelInstance;
using oru::ui::FactoryPreset;
using oru::ui::PresentPreset;

TEST(AudioUnitPanelInstance, PresetsRoundTripWithTheirNumbersAndNames) {
  oru::test::TestInstance instance;
  ASSERT_NE(instance.unit(), nullptr);
  AudioUnitPanelInstance panel(instance.unit());

  const std::vector<FactoryPreset> presets = panel.factoryPresets();
  ASSERT_EQ(presets.size(), 7u);
  panel.choosePreset(presets[4]);
  EXPECT_EQ(instance.presetNumber(), 4);
  std::optional<PresentPreset> present = panel.presentPreset();
  ASSERT_TRUE(present);
  EXPECT_EQ(present->number, 4);
  EXPECT_EQ(present->name, presets[4].name);

  // A user preset the host named, in text beyond ASCII.
  const std::string mine = "Bus — wärmer";
  instance.choosePreset(-1, mine.c_str());
  present = panel.presentPreset();
  ASSERT_TRUE(present);
  EXPECT_EQ(present->number, -1);
  EXPECT_EQ(present->name, mine);
}

// A unit that serves only GetProperty, and that only for the learn property, which it answers with half
// a block of marked bytes.
OSStatus halfLearnBlock(void*, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement, void* data, UInt32* size) {
  if (id != contract::kLearnPropertyId || *size < contract::kLearnBlockSize) return kAudioUnitErr_InvalidProperty;
  *size = contract::kLearnBlockSize / 2;
  std::memset(data, 0x5A, *size);
  return noErr;
}
AudioComponentMethod propertiesOnly(SInt16 selector) {
  return selector == kAudioUnitGetPropertySelect ? reinterpret_cast<AudioComponentMethod>(&halfLearnBlock) : nullptr;
}

TEST(AudioUnitPanelInstance, AUnitThatCannotAnswerGivesNothing) {
  AudioComponentPlugInInterface plugIn{nullptr, nullptr, &propertiesOnly, nullptr};
  ComponentInstanceRecord record{&plugIn};
  AudioUnitPanelInstance panel(&record);

  EXPECT_FALSE(panel.parameter(0));
  EXPECT_FALSE(panel.renderStatus());
  contract::LearnBlock block{};
  EXPECT_FALSE(panel.learnBlock(block)) << "half a block is no block";
  EXPECT_TRUE(panel.factoryPresets().empty());
  EXPECT_FALSE(panel.presentPreset());
}

TEST(AudioUnitPanelInstance, NoUnitMakesNoInstance) {
  EXPECT_EQ(oru::ui::panelInstanceOf(nullptr), nullptr);
  oru::test::TestInstance instance;
  ASSERT_NE(instance.unit(), nullptr);
  const auto made = oru::ui::panelInstanceOf(instance.unit());
  const auto* unit = dynamic_cast<const AudioUnitPanelInstance*>(made.get());
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->unit(), instance.unit());
}

}  // namespace
