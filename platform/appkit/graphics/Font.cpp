// Fonts by PostScript name through fontconfig, and the system font (DejaVu Sans at the asked weight).
#include "FontFace.h"
#include "FontSystem.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <memory>

namespace appkit {

namespace {

constexpr const char* kSystemFamily = "DejaVu Sans";
constexpr double kDefaultSize = 12;

// The comparison also turns away zero and negative sizes, so pango is not given a size it can't
// use.
double usableSize(double size) noexcept { return std::isfinite(size) && size > 0 ? size : kDefaultSize; }

// Returns the first value of the property, or an empty string when there is none. The text belongs
// to the pattern, so it is copied out.
std::string patternString(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

// Sets the size and asks pango which face it will use for description (the lock is held).
std::shared_ptr<const Font::Face> makeFace(detail::FontSystem& fonts, PangoFontDescription* description,
                                           double size) {
  // Pango counts in units of 1 / PANGO_SCALE, so 12 points become 12 × 1024 = 12288.
  pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
  std::string postScript;
  std::string family;
  if (PangoFont* font = pango_font_map_load_font(fonts.fontMap, fonts.context, description)) {
    if (PANGO_IS_FC_FONT(font)) {
      // The pattern is borrowed from font, so both names are copied before the unref below. If no
      // font loads, the names stay empty and the face is still made.
      FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
      postScript = patternString(pattern, FC_POSTSCRIPT_NAME);
      family = patternString(pattern, FC_FAMILY);
    }
    g_object_unref(font);
  }
  // The Face takes description over and frees it in its destructor, so callers must not free or
  // reuse it.
  return std::make_shared<const Font::Face>(description, size, std::move(postScript), std::move(family));
}

}  // namespace

const Font::Face& fontFace(const Font& font) noexcept { return *font.face; }

Font::Font() {
  // Made once and shared by all default-constructed fonts, so later ones skip the lock and the
  // font lookup. system() builds its result from a face, so it does not come back into this
  // constructor.
  static const Font defaultFont = system(kDefaultSize);
  face = defaultFont.face;
}

std::optional<Font> Font::named(std::string_view postScriptName, double size) {
  if (postScriptName.empty()) return std::nullopt;
  const std::string wanted(postScriptName);
  detail::FontSystem& fonts = detail::fontSystem();
  // Held to the end because makeFace uses the shared pango objects. The mutex is not recursive:
  // calling system() or registerFontFile() from here would deadlock.
  std::lock_guard lock(fonts.mutex);

  FcPattern* query = FcPatternCreate();
  FcPatternAddString(query, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(wanted.c_str()));
  // Listed patterns carry just the properties named here: the PostScript name for the comparison
  // below, the others for building the description.
  FcObjectSet* objects =
      FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_POSTSCRIPT_NAME, nullptr);
  FcFontSet* found = FcFontList(FcConfigGetCurrent(), query, objects);
  PangoFontDescription* description = nullptr;
  // fontconfig lists names that differ in case too; the platform's names are exact.
  for (int i = 0; found && i < found->nfont && !description; ++i) {
    if (patternString(found->fonts[i], FC_POSTSCRIPT_NAME) == wanted) {
      // FALSE leaves the size out, as makeFace sets it. The description is a separate object, so
      // the font set can be destroyed afterwards.
      description = pango_fc_font_description_from_pattern(found->fonts[i], FALSE);
    }
  }
  if (found) FcFontSetDestroy(found);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(query);
  if (!description) return std::nullopt;
  return Font(makeFace(fonts, description, usableSize(size)));
}

Font Font::system(double size, FontWeight weight) {
  detail::FontSystem& fonts = detail::fontSystem();
  std::lock_guard lock(fonts.mutex);
  PangoFontDescription* description = pango_font_description_new();
  // This is a request, not a guarantee: if the family is not installed, pango picks another, and
  // familyName() reports the one it picked.
  pango_font_description_set_family(description, kSystemFamily);
  switch (weight) {
    case FontWeight::regular:
      pango_font_description_set_weight(description, PANGO_WEIGHT_NORMAL);
      break;
    case FontWeight::medium:
      pango_font_description_set_weight(description, PANGO_WEIGHT_MEDIUM);
      break;
    case FontWeight::bold:
      pango_font_description_set_weight(description, PANGO_WEIGHT_BOLD);
      break;
  }
  return Font(makeFace(fonts, description, usableSize(size)));
}

double Font::pointSize() const noexcept { return face->size; }

const std::string& Font::postScriptName() const noexcept { return face->postScriptName; }

const std::string& Font::familyName() const noexcept { return face->familyName; }

}  // namespace appkit
