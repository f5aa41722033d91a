// What a Font holds: a pango description of the face at an absolute size in points, and the names of the
// face pango chose for it.
#pragma once

#include <AppKit/Font.h>

#include <pango/pango.h>

#include <string>

namespace appkit {

struct Font::Face {
  Face(PangoFontDescription* owned, double points, std::string postScript, std::string family) noexcept
      : description(owned), size(points), postScriptName(std::move(postScript)), familyName(std::move(family)) {}
  ~Face() { pango_font_description_free(description); }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  PangoFontDescription* description;
  double size;
  std::string postScriptName;
  std::string familyName;
};

const Font::Face& fontFace(const Font& font) noexcept;

}  // namespace appkit
