# Tests of the Rendering part of the panel framework.
# They draw into offscreen bitmaps at backing scales 1 and 2 and probe pixels. Text runs on a private
# fontconfig configuration that lists only the DejaVu folder, so results are the same on every machine.
if(ORU_DEJAVU_SANS)
  get_filename_component(ORU_UI_DEJAVU_DIR ${ORU_DEJAVU_SANS} DIRECTORY)
else()
  set(ORU_UI_DEJAVU_DIR /usr/share/fonts/truetype/dejavu)
endif()
set(ORU_UI_RENDERING_FONTS_CONF ${CMAKE_CURRENT_BINARY_DIR}/rendering-fonts.conf)
file(CONFIGURE OUTPUT ${ORU_UI_RENDERING_FONTS_CONF} CONTENT [[<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>@ORU_UI_DEJAVU_DIR@</dir>
  <cachedir>@CMAKE_CURRENT_BINARY_DIR@/rendering-fontconfig-cache</cachedir>
</fontconfig>
]] @ONLY)

oru_add_test(ui_rendering_tests
  SOURCES RenderingTestSetup.cpp DrawHelpersTest.cpp KnobRenderingTest.cpp ButtonRenderingTest.cpp
          ControlChromeTest.cpp
  LIBS oru_ui)
# The offscreen canvas of the drawing-surface tests.
target_include_directories(ui_rendering_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/appkit)
target_compile_definitions(ui_rendering_tests PRIVATE ORU_TEST_FONTCONFIG="${ORU_UI_RENDERING_FONTS_CONF}")
