// The colour, font and style record controls are drawn with. Each panel's controller owns one, which its
// product fills before anything is drawn, so panels of several instances each draw in their own colours.
// Colours are 0xRRGGBB; -1 means "use the fallback named". Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace oru::ui {

struct Theme {
  int32_t silk = 0xFFFFFF;        // captions, LED labels, resize grip
  int32_t accent = 0xFFFFFF;      // value readout under knobs
  int32_t accent2 = 0xFFFFFF;     // lit LED lens and lit radio item
  int32_t knobBody = -1, knobShadow = -1, knobRim = -1, knobFace = -1;  // kept for other looks
  int32_t knobMark = 0xFFFFFF;    // knob pointer
  int32_t capLight = 0xFFFFFF, capDark = 0x000000;  // LED button face and unlit radio items, top / bottom
  int32_t radioText = -1;         // text of unlit radio items; -1 = silk
  int32_t knobStyle = 5;          // 5: the knob look drawn here (the only one)
  std::string fontName;           // PostScript names of the regular and bold text fonts
  std::string boldFontName;
  int32_t tick = -1;              // knob scale ticks; -1 = silk
  int32_t knobVariant = 0;        // kept for other looks
  int32_t buttonStyle = 3;        // 3: the LED button and radio row look drawn here (the only one)
  bool valueGlow = false;         // kept for other looks
  bool knobFlagA = false;
  bool knobFlagB = false;
  int32_t knobColorE = -1;
  bool knobFlagC = false;
  bool buttonFlag = false;
};

// Border colour of the LED button being drawn: -1 except while drawControl draws an LED button whose
// ledColor is set. It lives only for that one call, so panels never see each other's.
int32_t& ledBorderColor();

}  // namespace oru::ui
