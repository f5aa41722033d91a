# Tests of the panel: Display.
# The live display, the LEARN display and the zoom view drawn into offscreen bitmaps at backing scales 1
# and 2 with a controller on a real instance (loaded from the built bundle), the panels of two instances
# drawn in turn against each drawn alone, and the zoom window on an X
# server (tests/appkit/with-xvfb provides one; skipped without it). The window tests share the server's
# pointer and keyboard, so ctest runs them one at a time (resource lock "x11-display"). Text runs on the
# tests' private fonts.
find_package(X11 REQUIRED)

oru_add_test(panel_display_tests
  SOURCES LiveDisplayTest.cpp LearnDisplayTest.cpp ZoomViewTest.cpp TwoInstancesTest.cpp
  LIBS sorvanta_panel sorvanta_au_panel oru_platform oru_test_environment oru_test_loader_instance
       oru_host_render)

add_executable(panel_zoom_window_tests ZoomWindowTest.cpp)
target_link_libraries(panel_zoom_window_tests PRIVATE sorvanta_panel sorvanta_au_panel oru_platform
                                                      oru_test_environment oru_test_loader_instance X11::X11
                                                      GTest::gtest GTest::gtest_main)
gtest_discover_tests(panel_zoom_window_tests DISCOVERY_TIMEOUT 60 PROPERTIES RESOURCE_LOCK x11-display TIMEOUT 120)

foreach(program panel_display_tests panel_zoom_window_tests)
  # The panel's own headers and the offscreen canvas and window helpers of the platform tests (the product
  # contract, for the parameter IDs and the learn block, comes with the panel): the tests reach the instance
  # through the host calls.
  target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/panel
                                                ${PROJECT_SOURCE_DIR}/tests/appkit
                                                ${PROJECT_SOURCE_DIR}/tests/appkit/windows)
endforeach()
