// The knob drawn in two layers: the face (scale marks, shadow, body, knurl, cap), which does not change
// with the value, and the pointer over it. Panel points, current context; main thread.
#pragma once

#include <AppKit/Geometry.h>

namespace oru::ui::knob {

// The face's drop shadow, in base-space points: offset below and blur.
inline double shadowDrop(double radius) { return 0.18 * radius; }
inline double shadowBlur(double radius) { return 0.5 * radius; }
// Length of the scale marks, points.
double markLength(double radius);

void drawFace(appkit::Point centre, double radius, double sweep, int marks);
// norm is clamped to 0..1 (not a number counts as 0); the pointer's angle runs from -sweep to +sweep.
void drawPointer(appkit::Point centre, double radius, float norm, double sweep);

// Draws the face from a cache of device-resolution images, which gives the same pixels as drawFace
// when user space is base space scaled by uiScale (as the panel's frame sets it up). False when it
// cannot (no context, or a scale that is not usable); the caller then draws the face itself.
bool drawCachedFace(appkit::Point centre, double radius, double sweep, int marks, double uiScale);

}  // namespace oru::ui::knob
