# Tests of the panel's layout, bindings, artwork and themes: the panel built on a real instance of the built
# bundle and driven through its controller, and its artwork drawn offscreen and probed. No window: these
# need no display. Text runs on a private fontconfig configuration that lists only the DejaVu folder, so
# results are the same on every machine.
if(ORU_DEJAVU_SANS)
  get_filename_component(ORU_PANEL_LAYOUT_DEJAVU_DIR ${ORU_DEJAVU_SANS} DIRECTORY)
else()
  set(ORU_PANEL_LAYOUT_DEJAVU_DIR /usr/share/fonts/truetype/dejavu)
endif()
set(ORU_PANEL_LAYOUT_FONTS_CONF ${CMAKE_CURRENT_BINARY_DIR}/layout-fonts.conf)
file(CONFIGURE OUTPUT ${ORU_PANEL_LAYOUT_FONTS_CONF} CONTENT [[<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>@ORU_PANEL_LAYOUT_DEJAVU_DIR@</dir>
  <cachedir>@CMAKE_CURRENT_BINARY_DIR@/layout-fontconfig-cache</cachedir>
</fontconfig>
]] @ONLY)

oru_add_test(panel_layout_tests
  SOURCES ${PROJECT_SOURCE_DIR}/tests/ui/PanelTestEnvironment.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PanelLayoutTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PanelBindingsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PanelArtworkTest.cpp
  LIBS sorvanta_panel oru_platform)
add_dependencies(panel_layout_tests Sorvanta)
# The offscreen canvas of the drawing tests and the instance helper of the view tests (the product
# contract, for the parameter IDs, comes with the panel): the tests reach the instance through the host
# calls.
target_include_directories(panel_layout_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/appkit ${PROJECT_SOURCE_DIR}/tests/ui)
target_compile_definitions(panel_layout_tests PRIVATE
  ORU_BUNDLE_FOLDER="${CMAKE_BINARY_DIR}"
  ORU_TEST_FONTCONFIG="${ORU_PANEL_LAYOUT_FONTS_CONF}")
