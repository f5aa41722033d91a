// Knob faces drawn once per look and pixel phase into device-resolution images, then copied. A face
// costs a few hundred path fills (the cap's wedges, the knurl, the rings); the copy costs one image
// draw, so a frame full of knobs redraws in a fraction of the time. Compositing "over" is associative,
// so drawing the face into a transparent image and that image over the panel gives the pixels drawing
// it directly would, up to 8-bit rounding.
#include "KnobParts.h"

#include "DrawHelpers.h"

#include <AppKit/Bitmap.h>
#include <AppKit/GraphicsContext.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace oru::ui::knob {

namespace {

// Drawing the faces again costs less than keeping more than this many bytes of images (a grip drag
// through many scales fills the cache with faces of sizes no longer shown).
constexpr std::size_t kMaxCacheBytes = 16u << 20;
// Faces whose image would be wider than this many pixels are drawn directly rather than cached.
constexpr int kMaxSidePixels = 1024;

struct FaceKey {
  double radius, sweep;
  int marks;
  int32_t markColour;      // the marks' colour, the face's only colour from a panel's theme
  double density;          // device pixels per panel point
  double uiScale;          // panel points per base point: shadows are measured in base space
  double phaseX, phaseY;   // the centre's position within its device pixel, 0..1
  friend bool operator==(const FaceKey&, const FaceKey&) = default;
};

struct Face {
  FaceKey key;
  int marginPixels;  // from the image's left (and top) edge to the centre's pixel
  appkit::Bitmap image;
};

std::vector<std::unique_ptr<Face>>& faces() {
  static std::vector<std::unique_ptr<Face>> cache;
  return cache;
}

std::size_t& cacheBytes() {
  static std::size_t bytes = 0;
  return bytes;
}

// How far the face reaches from its centre, in panel points: the scale marks with their round caps, or
// the drop shadow to where the platform stops blurring it (three standard deviations of blur / 2).
double reach(double radius, double uiScale) {
  const double marks = radius + 3 + markLength(radius) + 1;
  const double shadow = radius + (shadowDrop(radius) + 1.5 * shadowBlur(radius)) / uiScale;
  return std::max(marks, shadow);
}

// The image reaches this many pixels either side of the centre's pixel: the reach, and a few pixels for
// anti-aliasing and the shadow's coarse mask.
int marginPixels(const FaceKey& key) {
  return static_cast<int>(std::ceil(reach(key.radius, key.uiScale) * key.density)) + 4;
}

std::unique_ptr<Face> drawFaceImage(const FaceKey& key, appkit::Point centre) {
  const int margin = marginPixels(key);
  const int side = 2 * margin + 2;
  auto face = std::make_unique<Face>(Face{key, margin, appkit::Bitmap(side, side)});
  // Base space of the image is base points, as in the panel's frame, so the shadow comes out the same.
  const double sidePoints = side / key.density;
  face->image.setSize({sidePoints * key.uiScale, sidePoints * key.uiScale});
  const std::unique_ptr<appkit::GraphicsContext> context = face->image.makeContext();
  const appkit::CurrentContextScope current(context.get());
  context->scale(key.uiScale, key.uiScale);
  const double left = std::floor(centre.x * key.density) - margin;
  const double top = std::floor(centre.y * key.density) - margin;
  context->translate(-left / key.density, -top / key.density);
  drawFace(centre, key.radius, key.sweep, key.marks, key.markColour);
  return face;
}

}  // namespace

bool drawCachedFace(appkit::Point centre, double radius, double sweep, int marks, int32_t markColour, double uiScale) {
  appkit::GraphicsContext* context = cg();
  if (!context) return false;
  const double density = uiScale * context->backingScale();
  for (double v : {centre.x, centre.y, radius, sweep, uiScale, density}) {
    if (!std::isfinite(v)) return false;
  }
  if (!(uiScale > 0 && density > 0 && radius > 0)) return false;
  if (reach(radius, uiScale) * density > kMaxSidePixels / 2.0) return false;

  const double deviceX = centre.x * density, deviceY = centre.y * density;
  const FaceKey key{radius, sweep, marks, markColour, density, uiScale, deviceX - std::floor(deviceX),
                    deviceY - std::floor(deviceY)};
  if (2 * marginPixels(key) + 2 > kMaxSidePixels) return false;
  std::vector<std::unique_ptr<Face>>& cache = faces();
  Face* face = nullptr;
  for (const std::unique_ptr<Face>& f : cache) {
    if (f->key == key) face = f.get();
  }
  if (!face) {
    std::unique_ptr<Face> made = drawFaceImage(key, centre);
    const std::size_t bytes = static_cast<std::size_t>(made->image.pixelsWide()) * made->image.pixelsHigh() * 4;
    if (cacheBytes() + bytes > kMaxCacheBytes) {
      cache.clear();
      cacheBytes() = 0;
    }
    cacheBytes() += bytes;
    cache.push_back(std::move(made));
    face = cache.back().get();
  }
  // The image's pixels land on whole device pixels: a plain copy.
  const double left = (std::floor(deviceX) - face->marginPixels) / density;
  const double top = (std::floor(deviceY) - face->marginPixels) / density;
  const double side = face->image.pixelsWide() / density;
  face->image.drawInRect(appkit::makeRect(left, top, side, side));
  return true;
}

}  // namespace oru::ui::knob
