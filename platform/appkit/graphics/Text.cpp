// Text through pango: a layout shapes the text (with font fallback per character), then the kerning is
// added to each cluster's advance here, so that it follows every character, the last one included,
// instead of pango's letter spacing (which leaves the line's ends out).
#include "CairoContext.h"
#include "FontFace.h"
#include "FontSystem.h"
#include "ShadowPaint.h"

#include <AppKit/Text.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace appkit {

using namespace detail;

namespace {

struct GlyphRun {
  PangoFont* font;                                   // owned by the layout
  std::unique_ptr<PangoGlyphString, void (*)(PangoGlyphString*)> glyphs{nullptr, pango_glyph_string_free};
  double x;                                          // points from the line's left
};

struct TextLine {
  std::vector<GlyphRun> runs;
  double baseline;  // points below the top of the text's box
  double width;     // points, kerning included
};

// A shaped text. Everything in it belongs to the font system: use it with the lock held.
struct ShapedText {
  std::unique_ptr<PangoLayout, void (*)(gpointer)> layout{nullptr, g_object_unref};
  std::vector<TextLine> lines;
  Size size;
  PangoRectangle ink{};  // pango units, relative to the box's top left
};

constexpr double kPangoUnit = 1.0 / PANGO_SCALE;

// The run's glyphs with kern × (characters in the cluster) added to the advance of each cluster's last
// glyph. carried is the line's kerning so far in points: positions are rounded to pango units from the
// running total, so rounding never adds up along the line.
PangoGlyphString* kernedGlyphs(const PangoGlyphItem& run, const char* text, double kern, double& carried) {
  PangoGlyphString* glyphs = pango_glyph_string_copy(run.glyphs);
  if (kern == 0) return glyphs;
  const PangoItem& item = *run.item;
  std::vector<int> starts(glyphs->log_clusters, glyphs->log_clusters + glyphs->num_glyphs);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    const int cluster = glyphs->log_clusters[i];
    if (i + 1 < glyphs->num_glyphs && glyphs->log_clusters[i + 1] == cluster) continue;
    const auto next = std::upper_bound(starts.begin(), starts.end(), cluster);
    const int end = next == starts.end() ? item.length : *next;
    const long characters = g_utf8_strlen(text + item.offset + cluster, end - cluster);
    const long before = std::lround(carried * PANGO_SCALE);
    carried += kern * static_cast<double>(characters);
    glyphs->glyphs[i].geometry.width += static_cast<int>(std::lround(carried * PANGO_SCALE) - before);
  }
  return glyphs;
}

ShapedText shape(FontSystem& fonts, std::string_view text, const TextAttributes& attributes) {
  ShapedText shaped;
  if (text.empty()) return shaped;
  // pango wants valid UTF-8: bad bytes become U+FFFD.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  shaped.layout.reset(pango_layout_new(fonts.context));
  PangoLayout* layout = shaped.layout.get();
  pango_layout_set_font_description(layout, fontFace(attributes.font).description);
  pango_layout_set_text(layout, valid, -1);
  g_free(valid);
  const char* laidOut = pango_layout_get_text(layout);
  const double kern = std::isfinite(attributes.kern) ? attributes.kern : 0;

  PangoRectangle logical;
  pango_layout_get_extents(layout, &shaped.ink, &logical);
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  double widest = 0;
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    TextLine out{{}, (pango_layout_iter_get_baseline(iter) - logical.y) * kPangoUnit, 0};
    double x = 0;
    double carried = 0;
    for (GSList* l = line->runs; l; l = l->next) {
      const auto* run = static_cast<const PangoGlyphItem*>(l->data);
      GlyphRun glyphRun{run->item->analysis.font, {kernedGlyphs(*run, laidOut, kern, carried), pango_glyph_string_free}, x};
      PangoRectangle runLogical;
      pango_glyph_string_extents(glyphRun.glyphs.get(), glyphRun.font, nullptr, &runLogical);
      x += runLogical.width * kPangoUnit;
      out.runs.push_back(std::move(glyphRun));
    }
    out.width = x;
    widest = std::max(widest, x);
    shaped.lines.push_back(std::move(out));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  shaped.ink.x -= logical.x;
  shaped.ink.y -= logical.y;
  shaped.size = Size{widest, logical.height * kPangoUnit};
  return shaped;
}

}  // namespace

Size sizeWithAttributes(std::string_view text, const TextAttributes& attributes) {
  FontSystem& fonts = fontSystem();
  std::lock_guard lock(fonts.mutex);
  return shape(fonts, text, attributes).size;
}

void drawAtPoint(std::string_view text, Point topLeft, const TextAttributes& attributes) {
  CairoContext* context = drawableCurrentContext();
  if (!context || text.empty() || !std::isfinite(topLeft.x) || !std::isfinite(topLeft.y)) return;
  FontSystem& fonts = fontSystem();
  std::lock_guard lock(fonts.mutex);
  const ShapedText shaped = shape(fonts, text, attributes);
  const Color color = attributes.color;

  // Where the glyphs may mark: the box and the ink, with room for outlines that overhang both.
  const double margin = fontFace(attributes.font).size / 4 + 1;
  const double x0 = std::min(0.0, shaped.ink.x * kPangoUnit) - margin;
  const double y0 = std::min(0.0, shaped.ink.y * kPangoUnit) - margin;
  const double x1 = std::max(shaped.size.width, (shaped.ink.x + shaped.ink.width) * kPangoUnit) + margin;
  const double y1 = std::max(shaped.size.height, (shaped.ink.y + shaped.ink.height) * kPangoUnit) + margin;
  cairo_t* cr = context->cairo();
  const DeviceBox marks = userToDevice(cr, topLeft.x + x0, topLeft.y + y0, topLeft.x + x1, topLeft.y + y1);
  paintWithShadow(*context, marks, [&](cairo_t* target) {
    cairo_save(target);
    cairo_set_source_rgba(target, color.red, color.green, color.blue, color.alpha);
    for (const TextLine& line : shaped.lines) {
      for (const GlyphRun& run : line.runs) {
        cairo_move_to(target, topLeft.x + run.x, topLeft.y + line.baseline);
        pango_cairo_show_glyph_string(target, run.font, run.glyphs.get());
      }
    }
    cairo_restore(target);
  });
}

}  // namespace appkit
