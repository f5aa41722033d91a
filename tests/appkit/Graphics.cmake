# Tests of the Graphics part of the AppKit stand-in.
# They draw into offscreen bitmaps and probe pixels. Text runs on a private fontconfig configuration that
# lists only the DejaVu folder, so measurements are the same on every machine; the font shipped in the
# bundle's resources is registered by the tests themselves.
find_file(ORU_DEJAVU_SANS DejaVuSans.ttf
  PATHS /usr/share/fonts/truetype/dejavu /usr/share/fonts/dejavu /usr/share/fonts/TTF
  NO_DEFAULT_PATH)
if(ORU_DEJAVU_SANS)
  get_filename_component(ORU_DEJAVU_DIR ${ORU_DEJAVU_SANS} DIRECTORY)
else()
  message(WARNING "DejaVu Sans not found (package fonts-dejavu-core): the text tests will fail")
  set(ORU_DEJAVU_DIR /usr/share/fonts/truetype/dejavu)
endif()
set(ORU_GRAPHICS_FONTS_CONF ${CMAKE_CURRENT_BINARY_DIR}/graphics-fonts.conf)
file(CONFIGURE OUTPUT ${ORU_GRAPHICS_FONTS_CONF} CONTENT [[<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>@ORU_DEJAVU_DIR@</dir>
  <cachedir>@CMAKE_CURRENT_BINARY_DIR@/fontconfig-cache</cachedir>
</fontconfig>
]] @ONLY)

oru_add_test(appkit_graphics_tests
  SOURCES GraphicsTestFonts.cpp ColorTest.cpp BezierPathTest.cpp PathDrawingTest.cpp GradientTest.cpp
          ShadowTest.cpp FontTest.cpp TextTest.cpp BitmapTest.cpp GraphicsContextTest.cpp
  LIBS oru_platform)
# The bridge's tests hand the context a cairo context of their own.
pkg_check_modules(ORU_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(appkit_graphics_tests PRIVATE PkgConfig::ORU_TEST_CAIRO)
target_compile_definitions(appkit_graphics_tests PRIVATE
  ORU_TEST_FONTCONFIG="${ORU_GRAPHICS_FONTS_CONF}"
  ORU_TEST_FONT_FILE="${PROJECT_SOURCE_DIR}/component/Resources/Inconsolata.otf")
