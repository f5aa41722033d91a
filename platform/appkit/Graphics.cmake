# Graphics part of the AppKit stand-in: sources and libraries of oru_platform.
# The drawing surface: contexts, colours, paths, gradients, shadows, text and bitmaps on cairo and pango.
target_sources(oru_platform PRIVATE
  appkit/graphics/CairoContext.cpp
  appkit/graphics/Color.cpp
  appkit/graphics/Shadow.cpp
  appkit/graphics/ShadowPaint.cpp
  appkit/graphics/BoxBlur.cpp
  appkit/graphics/AlphaResample.cpp
  appkit/graphics/BezierPath.cpp
  appkit/graphics/PathDrawing.cpp
  appkit/graphics/Gradient.cpp
  appkit/graphics/FontSystem.cpp
  appkit/graphics/Font.cpp
  appkit/graphics/Text.cpp
  appkit/graphics/Bitmap.cpp
)

# cairo and pango have no CMake packages; CairoBridge.h names cairo types, so platform code that
# includes it (the window layer) sees cairo's headers too.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORU_CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(ORU_PANGO REQUIRED IMPORTED_TARGET pangocairo pangoft2)
find_package(Fontconfig REQUIRED)
target_link_libraries(oru_platform PRIVATE PkgConfig::ORU_CAIRO PkgConfig::ORU_PANGO Fontconfig::Fontconfig)
