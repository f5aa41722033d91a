# Tests of the panel: Display.
# The live display, the LEARN display and the zoom view drawn into offscreen bitmaps at backing scales 1
# and 2 with a controller on a real instance (loaded from the built bundle), the panels of two instances
# drawn in turn against each drawn alone, and the zoom window on an X
# server (tests/appkit/with-xvfb provides one; skipped without it). The window tests share the server's
# pointer and keyboard, so ctest runs them one at a time (resource lock "x11-display"). Text runs on a
# private fontconfig configuration that lists only the DejaVu folder.
find_package(X11 REQUIRED)
if(ORU_DEJAVU_SANS)
  get_filename_component(ORU_PANEL_DISPLAY_DEJAVU_DIR ${ORU_DEJAVU_SANS} DIRECTORY)
else()
  set(ORU_PANEL_DISPLAY_DEJAVU_DIR /usr/share/fonts/truetype/dejavu)
endif()
set(ORU_PANEL_DISPLAY_FONTS_CONF ${CMAKE_CURRENT_BINARY_DIR}/display-fonts.conf)
file(CONFIGURE OUTPUT ${ORU_PANEL_DISPLAY_FONTS_CONF} CONTENT [[<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>@ORU_PANEL_DISPLAY_DEJAVU_DIR@</dir>
  <cachedir>@CMAKE_CURRENT_BINARY_DIR@/display-fontconfig-cache</cachedir>
</fontconfig>
]] @ONLY)

oru_add_test(panel_display_tests
  SOURCES ${PROJECT_SOURCE_DIR}/tests/ui/PanelTestEnvironment.cpp LiveDisplayTest.cpp LearnDisplayTest.cpp
          ZoomViewTest.cpp TwoInstancesTest.cpp
  LIBS sorvanta_panel oru_platform)

add_executable(panel_zoom_window_tests ${PROJECT_SOURCE_DIR}/tests/ui/PanelTestEnvironment.cpp ZoomWindowTest.cpp)
target_link_libraries(panel_zoom_window_tests PRIVATE sorvanta_panel oru_platform X11::X11 GTest::gtest
                                                      GTest::gtest_main)
gtest_discover_tests(panel_zoom_window_tests DISCOVERY_TIMEOUT 60 PROPERTIES RESOURCE_LOCK x11-display TIMEOUT 120)

foreach(program panel_display_tests panel_zoom_window_tests)
  add_dependencies(${program} Sorvanta)
  # The panel's own headers, the offscreen canvas and window helpers of the platform tests and the
  # instance helper of the view tests (the product contract, for the parameter IDs and the learn block,
  # comes with the panel): the tests reach the instance through the host calls.
  target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/panel
                                                ${PROJECT_SOURCE_DIR}/tests/appkit
                                                ${PROJECT_SOURCE_DIR}/tests/appkit/windows
                                                ${PROJECT_SOURCE_DIR}/tests/ui)
  target_compile_definitions(${program} PRIVATE
    ORU_BUNDLE_FOLDER="${CMAKE_BINARY_DIR}"
    ORU_TEST_FONTCONFIG="${ORU_PANEL_DISPLAY_FONTS_CONF}")
endforeach()
