// A controller on a real Sorvanta instance, loaded from the built bundle through the component loader,
// with an event listener that hears every value change and gesture the controller sends.
#pragma once

#include "TestInstance.h"

#include <AudioUnitPanelInstance.h>
#include <PanelController.h>
#include <Parameters.h>

#include <AppKit/UserDefaults.h>
#include <AudioToolbox/AudioToolbox.h>
#include <AudioToolbox/AudioUnitUtilities.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace controller_test {

using oru::ui::Control;
using oru::ui::PanelController;

inline constexpr const char* kPanelKey = "ctrltest";
inline constexpr appkit::Size kPanelSize{400, 200};

// Names the cases of a table by their name field.
struct CaseName {
  template <typename T>
  std::string operator()(const ::testing::TestParamInfo<T>& test) const {
    return test.param.name;
  }
};

// What the listener heard: the event type and its parameter.
struct Heard {
  AudioUnitEventType type;
  AudioUnitParameter parameter;
};

// A gesture as the tests compare them: (event type, parameter ID).
using Gesture = std::pair<AudioUnitEventType, AudioUnitParameterID>;
inline Gesture begins(AudioUnitParameterID id) { return {kAudioUnitEvent_BeginParameterChangeGesture, id}; }
inline Gesture ends(AudioUnitParameterID id) { return {kAudioUnitEvent_EndParameterChangeGesture, id}; }

inline Control knob(AudioUnitParameterID param, double x, double y, double radius, float minValue, float maxValue,
                    float defaultValue) {
  Control c;
  c.kind = oru::ui::kKnob;
  c.param = param;
  c.x = x;
  c.y = y;
  c.size = radius;
  c.minValue = minValue;
  c.maxValue = maxValue;
  c.defaultValue = defaultValue;
  return c;
}

inline Control ledButton(AudioUnitParameterID param, double x, double y, double scale, float minValue = 0,
                         float maxValue = 1) {
  Control c = knob(param, x, y, scale, minValue, maxValue, minValue);
  c.kind = oru::ui::kLedButton;
  return c;
}

inline Control radioRow(AudioUnitParameterID param, double x, double y, std::vector<std::string> items, double scale,
                        double spacing, float minValue = 0) {
  Control c = knob(param, x, y, scale, minValue, minValue + static_cast<float>(items.size()) - 1, minValue);
  c.kind = oru::ui::kRadioRow;
  c.items = std::move(items);
  c.itemSpacing = spacing;
  return c;
}

// The product's threshold knob (-48 .. 0 dB, default -20) and attack knob on a log taper (0.1 .. 100 ms).
inline Control thresholdKnob(double x = 100, double y = 100) {
  return knob(SorvantaParam::Threshold, x, y, 20, -48, 0, -20);
}
inline Control attackKnob(double x = 100, double y = 100) {
  Control c = knob(SorvantaParam::Attack, x, y, 20, 0.1f, 100, 10);
  c.logScale = true;
  return c;
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(instance.registration(), noErr);
    ASSERT_NE(instance.component(), nullptr);
    ASSERT_EQ(instance.openStatus(), noErr);
    unit = instance.unit();

    ASSERT_EQ(AUEventListenerCreate(&ControllerTest::hear, this, nullptr, nullptr, 0, 0, &listener), noErr);
    for (AudioUnitEventType type : {kAudioUnitEvent_ParameterValueChange, kAudioUnitEvent_BeginParameterChangeGesture,
                                    kAudioUnitEvent_EndParameterChangeGesture}) {
      AudioUnitEvent event{};
      event.mEventType = type;
      event.mArgument.mParameter = {unit, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
      ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &event), noErr);
    }

    appkit::UserDefaults::standard().removeObject(scaleKey());
    panel = std::make_unique<PanelController>(oru::ui::panelInstanceOf(unit), kPanelSize, kPanelKey);
  }

  void TearDown() override {
    panel.reset();
    if (listener) AUListenerDispose(listener);
    instance.close();
  }

  static std::string scaleKey() { return std::string("TORLAV.") + kPanelKey + ".uiScale"; }

  // Adds a control and returns its index; the controller's cached value follows the instance.
  size_t add(Control c) {
    c.value = value(c.param);
    panel->controls.push_back(std::move(c));
    return panel->controls.size() - 1;
  }
  Control& control(size_t i) { return panel->controls.at(i); }

  float value(AudioUnitParameterID id) const { return instance.value(id); }
  void setValue(AudioUnitParameterID id, float v) { instance.setValue(id, v); }

  // The gestures heard since the last clearHeard(), in order.
  std::vector<Gesture> gestures() const {
    std::vector<Gesture> result;
    for (const Heard& h : heard) {
      if (h.type != kAudioUnitEvent_ParameterValueChange) result.emplace_back(h.type, h.parameter.mParameterID);
    }
    return result;
  }
  // How many value changes of id were announced since the last clearHeard().
  int writes(AudioUnitParameterID id) const {
    int count = 0;
    for (const Heard& h : heard) count += h.type == kAudioUnitEvent_ParameterValueChange && h.parameter.mParameterID == id;
    return count;
  }
  void clearHeard() { heard.clear(); }

  // Panel points to view points at the controller's scale.
  appkit::Point view(double x, double y) const { return {x * panel->scale, y * panel->scale}; }

  oru::test::TestInstance instance;
  AudioUnit unit = nullptr;
  AUEventListenerRef listener = nullptr;
  std::unique_ptr<PanelController> panel;
  std::vector<Heard> heard;

 private:
  static void hear(void* self, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue) {
    static_cast<ControllerTest*>(self)->heard.push_back({event->mEventType, event->mArgument.mParameter});
  }
};

}  // namespace controller_test
