# Tests of the panel: About. The page's layout as data, its version text from the built bundle, and the
# page drawn offscreen and probed. Text runs on a private fontconfig configuration that lists only the
# DejaVu folder, so results are the same on every machine.
if(ORU_DEJAVU_SANS)
  get_filename_component(ORU_PANEL_ABOUT_DEJAVU_DIR ${ORU_DEJAVU_SANS} DIRECTORY)
else()
  set(ORU_PANEL_ABOUT_DEJAVU_DIR /usr/share/fonts/truetype/dejavu)
endif()
set(ORU_PANEL_ABOUT_FONTS_CONF ${CMAKE_CURRENT_BINARY_DIR}/about-fonts.conf)
file(CONFIGURE OUTPUT ${ORU_PANEL_ABOUT_FONTS_CONF} CONTENT [[<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>@ORU_PANEL_ABOUT_DEJAVU_DIR@</dir>
  <cachedir>@CMAKE_CURRENT_BINARY_DIR@/about-fontconfig-cache</cachedir>
</fontconfig>
]] @ONLY)

oru_add_test(panel_about_tests
  SOURCES ${PROJECT_SOURCE_DIR}/tests/ui/PanelTestEnvironment.cpp ${CMAKE_CURRENT_LIST_DIR}/AboutPageTest.cpp
  LIBS sorvanta_panel oru_platform)
add_dependencies(panel_about_tests Sorvanta)
# The offscreen canvas of the drawing tests and the instance helper of the panel framework's tests.
target_include_directories(panel_about_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/appkit ${PROJECT_SOURCE_DIR}/tests/ui)
target_compile_definitions(panel_about_tests PRIVATE
  ORU_BUNDLE_FOLDER="${CMAKE_BINARY_DIR}"
  ORU_BUNDLE_ID="${ORU_BUNDLE_ID}"
  ORU_PROJECT_VERSION="${PROJECT_VERSION}"
  ORU_TEST_FONTCONFIG="${ORU_PANEL_ABOUT_FONTS_CONF}")
