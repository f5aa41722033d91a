# Tests of the rack chrome and header: the header's operations on a real instance of the built bundle
# (presets, drawer, update notice) and the chrome drawn offscreen and probed. Text runs on a private
# fontconfig configuration that lists only the DejaVu folder, so results are the same on every machine.
if(ORU_DEJAVU_SANS)
  get_filename_component(ORU_UI_RACK_DEJAVU_DIR ${ORU_DEJAVU_SANS} DIRECTORY)
else()
  set(ORU_UI_RACK_DEJAVU_DIR /usr/share/fonts/truetype/dejavu)
endif()
set(ORU_UI_RACK_FONTS_CONF ${CMAKE_CURRENT_BINARY_DIR}/rack-fonts.conf)
file(CONFIGURE OUTPUT ${ORU_UI_RACK_FONTS_CONF} CONTENT [[<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>@ORU_UI_RACK_DEJAVU_DIR@</dir>
  <cachedir>@CMAKE_CURRENT_BINARY_DIR@/rack-fontconfig-cache</cachedir>
</fontconfig>
]] @ONLY)

oru_add_test(ui_rack_tests
  SOURCES PanelTestEnvironment.cpp RackHeaderTest.cpp RackChromeTest.cpp
  LIBS oru_ui oru_platform sorvanta_contract)
add_dependencies(ui_rack_tests Sorvanta)
# The offscreen canvas of the drawing tests; the product contract gives the parameter IDs and the maker's
# name only: the tests reach the instance through the host calls.
target_include_directories(ui_rack_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/appkit)
target_compile_definitions(ui_rack_tests PRIVATE
  ORU_BUNDLE_FOLDER="${CMAKE_BINARY_DIR}"
  ORU_TEST_FONTCONFIG="${ORU_UI_RACK_FONTS_CONF}")
