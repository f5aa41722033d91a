// The whole drawing surface: contexts, colours, paths, gradients, shadows, text and offscreen bitmaps.
#pragma once

#include <AppKit/BezierPath.h>
#include <AppKit/Bitmap.h>
#include <AppKit/Color.h>
#include <AppKit/Drawing.h>
#include <AppKit/Font.h>
#include <AppKit/Geometry.h>
#include <AppKit/Gradient.h>
#include <AppKit/GraphicsContext.h>
#include <AppKit/Shadow.h>
#include <AppKit/Text.h>
