// Text: measuring and drawing strings with a font, a colour and kerning, in the calling thread's current
// graphics context. Texts are UTF-8; a newline starts a new line.
#pragma once

#include <AppKit/Color.h>
#include <AppKit/Export.h>
#include <AppKit/Font.h>
#include <AppKit/Geometry.h>

#include <string_view>

namespace appkit {

struct TextAttributes {
  Font font;
  Color color = Color::black();
  // Extra points after each character, the last one included (so a line of n characters is n × kern
  // wider than without); negative values tighten.
  double kern = 0;
};

// The size of the text's box in points: the widest line's advance (with kerning) by the lines' height
// (ascent plus descent of the fonts used, per line). An empty text is 0 × 0. Needs no context.
APPKIT_EXPORT Size sizeWithAttributes(std::string_view text, const TextAttributes& attributes);
// Draws the text with the top left of its box (as sizeWithAttributes measures it) at topLeft.
APPKIT_EXPORT void drawAtPoint(std::string_view text, Point topLeft, const TextAttributes& attributes);

}  // namespace appkit
