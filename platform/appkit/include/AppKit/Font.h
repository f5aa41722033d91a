// Fonts: a face and a size in points, found by PostScript name or as the system font, and font files
// registered for the process. Text metrics come from the face's outlines at 72 dpi without hinting, so
// sizes are fractional and the same at every backing scale. A Font is a small shared value. Main thread
// (the font machinery is shared by the process and guarded by a lock, so other threads are safe but
// wait).
#pragma once

#include <AppKit/Export.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace appkit {

enum class FontWeight { regular, medium, bold };

class APPKIT_EXPORT Font {
 public:
  // The system font at 12 points.
  Font();

  // The face whose PostScript name is postScriptName ("DejaVuSans-Bold", "Inconsolata"), at size points;
  // nothing when no installed or registered font has that name. size <= 0 or non-finite counts as 12.
  static std::optional<Font> named(std::string_view postScriptName, double size);
  // The system font (DejaVu Sans here) at size points and the nearest weight it has: medium is regular
  // where the family has no medium face.
  static Font system(double size, FontWeight weight = FontWeight::regular);
  static Font boldSystem(double size) { return system(size, FontWeight::bold); }

  double pointSize() const noexcept;
  // The PostScript and family names of the face actually used (after weight matching).
  const std::string& postScriptName() const noexcept;
  const std::string& familyName() const noexcept;

  struct Face;

 private:
  explicit Font(std::shared_ptr<const Face> shared) noexcept : face(std::move(shared)) {}
  friend const Face& fontFace(const Font& font) noexcept;

  std::shared_ptr<const Face> face;
};

// Makes the fonts in an .otf or .ttf file available to Font::named for the whole process (also after
// text was already drawn). True when the file was read as a font. Registering the same file again is
// harmless.
APPKIT_EXPORT bool registerFontFile(const std::filesystem::path& file);

}  // namespace appkit
