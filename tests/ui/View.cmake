# Tests of the host view: the frame a controller draws with its static layer cache, the view and its
# factory without a window (the factory made from the built bundle as a host makes it), and the view in a
# real window. The window tests need an X server (tests/appkit/with-xvfb provides one) and skip without
# it; they share the server's pointer and keyboard, so ctest runs them one at a time (resource lock
# "x11-display"). Text runs on the tests' private fonts.
find_package(X11 REQUIRED)

oru_add_test(ui_view_tests
  SOURCES PanelDrawTest.cpp HostViewTest.cpp
  LIBS oru_ui sorvanta_au_panel oru_platform sorvanta_contract oru_test_environment oru_test_loader_instance)

add_executable(ui_view_window_tests HostWindowTest.cpp)
target_link_libraries(ui_view_window_tests PRIVATE oru_ui sorvanta_au_panel oru_platform sorvanta_contract
                                                   oru_test_environment oru_test_loader_instance X11::X11
                                                   GTest::gtest GTest::gtest_main)
gtest_discover_tests(ui_view_window_tests DISCOVERY_TIMEOUT 60 PROPERTIES RESOURCE_LOCK x11-display TIMEOUT 120)

foreach(program ui_view_tests ui_view_window_tests)
  # The offscreen canvas and the window-test helpers of the platform tests; the product contract gives the
  # parameter IDs and names only: the tests reach the instance through the host calls.
  target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/tests/appkit
                                                ${PROJECT_SOURCE_DIR}/tests/appkit/windows)
endforeach()
