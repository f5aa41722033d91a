// The knob drawn in two layers: the face (scale marks, shadow, body, knurl, cap), which does not change
// with the value, and the pointer over it. Panel points, current context; main thread.
#pragma once

#include "Theme.h"

#include <AppKit/Geometry.h>

#include <cstdint>

namespace oru::ui::knob {

// The face's drop shadow, in base-space points: offset below and blur.
inline double shadowDrop(double radius) { return 0.18 * radius; }
inline double shadowBlur(double radius) { return 0.5 * radius; }
// Length of the scale marks, points.
double markLength(double radius);

// The face's one colour from a theme: the scale marks', 0xRRGGBB (tick, or silk when tick is -1).
int32_t markColour(const Theme& theme);
// The face is a function of these arguments alone (with the context's transform), so a cache of faces
// keyed on them is never stale.
void drawFace(appkit::Point centre, double radius, double sweep, int marks, int32_t markColour);
// norm is clamped to 0..1 (not a number counts as 0); the pointer's angle runs from -sweep to +sweep.
void drawPointer(const Theme& theme, appkit::Point centre, double radius, float norm, double sweep);

// Draws the face from a cache of device-resolution images (one cache for every panel of the process,
// keyed on all of drawFace's arguments), which gives the same pixels as drawFace when user space is base
// space scaled by uiScale (as the panel's frame sets it up). False when it cannot (no context, or a scale
// that is not usable); the caller then draws the face itself.
bool drawCachedFace(appkit::Point centre, double radius, double sweep, int marks, int32_t markColour, double uiScale);

}  // namespace oru::ui::knob
