/*
 * Sets up the process's shared pango font map and context on first use, and adds font files to
 * fontconfig's application fonts. Registration goes through fontSystem() first, so fontconfig is
 * initialised before its configuration is touched, and it takes the same lock as the code that
 * looks fonts up.
 */
#include "FontSystem.h"

#include <AppKit/Font.h>

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <string>

namespace appkit {

namespace detail {

FontSystem& fontSystem() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // setup needs no lock of its own.
  static FontSystem* const system = [] {
    auto* made = new FontSystem;
    FcInit();
    made->fontMap = pango_cairo_font_map_new();
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(made->fontMap), 72);
    made->context = pango_font_map_create_context(made->fontMap);
    pango_cairo_context_set_resolution(made->context, 72);
    pango_context_set_round_glyph_positions(made->context, FALSE);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // The context keeps its own copy of the options, so the local ones can be destroyed.
    pango_cairo_context_set_font_options(made->context, options);
    cairo_font_options_destroy(options);
    return made;
  }();
  return *system;
}

}  // namespace detail

bool registerFontFile(const std::filesystem::path& file) {
  detail::FontSystem& fonts = detail::fontSystem();
  std::lock_guard lock(fonts.mutex);
  const std::string path = file.string();
  if (path.empty()) return false;
  // Scanning reports success for files that hold no font; count the faces it added instead.
  FcConfig* config = FcConfigGetCurrent();
  FcFontSet* before = FcConfigGetFonts(config, FcSetApplication);
  // The number is saved, not just the pointer, because the set belongs to fontconfig and may grow
  // in place during the add.
  const int countBefore = before ? before->nfont : 0;
  if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) return false;
  FcFontSet* after = FcConfigGetFonts(config, FcSetApplication);
  bool found = after && after->nfont > countBefore;
  if (after) {
    // Registering a file a second time may add no faces, so the count alone would report failure.
    // A face already listed under exactly this path counts as success.
    for (int i = 0; i < after->nfont && !found; ++i) {
      FcChar8* name = nullptr;
      if (FcPatternGetString(after->fonts[i], FC_FILE, 0, &name) == FcResultMatch && name &&
          path == reinterpret_cast<const char*>(name)) {
        found = true;
      }
    }
  }
  // pango reads the font list once; tell it the list changed.
  if (after && after->nfont != countBefore) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(fonts.fontMap));
  return found;
}

}  // namespace appkit
