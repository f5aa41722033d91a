// The product's panel built on a real Sorvanta instance from the built bundle, as the view builds it, with
// the stored drawer state and UI scale cleared around each test and presses given in panel points.
#pragma once

#include "TestInstance.h"

#include <AudioUnitPanelInstance.h>
#include <PanelController.h>
#include <PanelShared.h>
#include <SorvantaPanel.h>
#include <Parameters.h>

#include <AppKit/Geometry.h>
#include <AppKit/UserDefaults.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace layout_test {

using oru::ui::Control;
using oru::ui::PanelController;
namespace sorvanta = oru::ui::sorvanta;

inline std::string storedKey(const char* name) { return std::string("TORLAV.sorvanta.") + name; }

// Names the cases of a table by their name field.
struct CaseName {
  template <typename T>
  std::string operator()(const ::testing::TestParamInfo<T>& test) const {
    return test.param.name;
  }
};

inline appkit::Point centre(const appkit::Rect& r) { return {r.midX(), r.midY()}; }

class PanelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(instance.unit(), nullptr);
    clearStored();
    pc = oru::ui::buildSorvantaPanel(oru::ui::panelInstanceOf(instance.unit()));
    ASSERT_TRUE(pc);
  }
  void TearDown() override {
    pc.reset();
    clearStored();
    sorvanta::gAbout = false;
  }
  static void clearStored() {
    appkit::UserDefaults::standard().removeObject(storedKey("drawerOpen"));
    appkit::UserDefaults::standard().removeObject(storedKey("uiScale"));
  }

  // A single click at the panel point p, given to the controller in view points at its scale.
  void press(appkit::Point p, int clickCount = 1) {
    pc->mouseDown({p.x * pc->scale, p.y * pc->scale}, clickCount, false);
    pc->mouseUp();
  }

  // The panel's control bound to id (the test fails when there is none).
  Control& control(AudioUnitParameterID id) {
    for (Control& c : pc->controls) {
      if (c.param == id) return c;
    }
    ADD_FAILURE() << "no control for parameter " << id;
    return pc->controls.front();
  }
  int indexOf(AudioUnitParameterID id) const {
    for (size_t i = 0; i < pc->controls.size(); ++i) {
      if (pc->controls[i].param == id) return static_cast<int>(i);
    }
    return -1;
  }
  // The hot spot the panel added with rectangle r (the rack's come first).
  const PanelController::HotSpot& spot(const appkit::Rect& r) const {
    for (const PanelController::HotSpot& s : pc->hotSpots) {
      if (s.rect == r) return s;
    }
    ADD_FAILURE() << "no hot spot at " << r.origin.x << ", " << r.origin.y;
    return pc->hotSpots.front();
  }
  bool enabled(const appkit::Rect& r) const {
    const PanelController::HotSpot& s = spot(r);
    return !s.enabled || s.enabled(*pc);
  }

  oru::test::TestInstance instance;
  std::unique_ptr<PanelController> pc;
};

}  // namespace layout_test
