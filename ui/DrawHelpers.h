// Small drawing helpers shared by the controls, the rack chrome and the product panel: colours from a
// theme, fonts with fallback, centred text, shadows, gradient ovals and round-capped lines. Everything
// draws into the calling thread's current graphics context in panel points (y down). Main thread.
#pragma once

#include "Theme.h"

#include <AppKit/Color.h>
#include <AppKit/Font.h>
#include <AppKit/Geometry.h>
#include <AppKit/GraphicsContext.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace oru::ui {

appkit::Color rgb(int32_t rrggbb, double alpha = 1.0);
appkit::Color silk(const Theme& theme);       // silk at alpha 1
appkit::Color silkDim(const Theme& theme);    // silk at alpha 0.5
appkit::Color tickColor(const Theme& theme);  // tick (silk when -1) at alpha 1
appkit::GraphicsContext* cg();  // the current context, or nullptr

// The theme's bold or regular font at size; the system font of that size (bold or medium) when missing.
appkit::Font font(const Theme& theme, double size, bool bold);

// Text centred on p: measured (w, h) and drawn at (p.x - w/2 + kern/2, p.y - h/2). Empty text draws
// nothing. text uses font(theme, size, bold); textFont the named font, or the system font when none has
// that name.
void text(const Theme& theme, std::string_view s, appkit::Point p, double size, const appkit::Color& color, bool bold,
          double kern);
void textFont(std::string_view s, std::string_view fontName, appkit::Point p, double size,
              const appkit::Color& color, double kern);

// Saves the state, sets a black shadow at alpha with offset (0, -dy) in base space and the blur, runs
// draw, restores the state.
void shadowed(double dy, double blur, double alpha, const std::function<void()>& draw);

// A linear gradient from -> to at angle (degrees, as Gradient) in the circle of radius r round c.
void fillOval(appkit::Point c, double r, const appkit::Color& from, const appkit::Color& to, double angle);

// One straight segment with round caps.
void line(appkit::Point a, appkit::Point b, double width, const appkit::Color& color);

}  // namespace oru::ui
