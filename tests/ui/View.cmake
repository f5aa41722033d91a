# Tests of the host view: the frame a controller draws with its static layer cache, the view and its
# factory without a window (the factory made from the built bundle as a host makes it), and the view in a
# real window. The window tests need an X server (tests/appkit/with-xvfb provides one) and skip without
# it; they share the server's pointer and keyboard, so ctest runs them one at a time (resource lock
# "x11-display"). Text runs on a private fontconfig configuration that lists only the DejaVu folder.
find_package(X11 REQUIRED)
if(ORU_DEJAVU_SANS)
  get_filename_component(ORU_UI_VIEW_DEJAVU_DIR ${ORU_DEJAVU_SANS} DIRECTORY)
else()
  set(ORU_UI_VIEW_DEJAVU_DIR /usr/share/fonts/truetype/dejavu)
endif()
set(ORU_UI_VIEW_FONTS_CONF ${CMAKE_CURRENT_BINARY_DIR}/view-fonts.conf)
file(CONFIGURE OUTPUT ${ORU_UI_VIEW_FONTS_CONF} CONTENT [[<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>@ORU_UI_VIEW_DEJAVU_DIR@</dir>
  <cachedir>@CMAKE_CURRENT_BINARY_DIR@/view-fontconfig-cache</cachedir>
</fontconfig>
]] @ONLY)

oru_add_test(ui_view_tests
  SOURCES PanelTestEnvironment.cpp PanelDrawTest.cpp HostViewTest.cpp
  LIBS oru_ui oru_platform sorvanta_contract)

add_executable(ui_view_window_tests PanelTestEnvironment.cpp HostWindowTest.cpp)
target_link_libraries(ui_view_window_tests PRIVATE oru_ui oru_platform sorvanta_contract X11::X11 GTest::gtest
                                                   GTest::gtest_main)
gtest_discover_tests(ui_view_window_tests DISCOVERY_TIMEOUT 60 PROPERTIES RESOURCE_LOCK x11-display TIMEOUT 120)

foreach(program ui_view_tests ui_view_window_tests)
  add_dependencies(${program} Sorvanta)
  # The offscreen canvas and the window-test helpers of the platform tests; the product contract gives the
  # parameter IDs and names only: the tests reach the instance through the host calls.
  target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/tests/appkit
                                                ${PROJECT_SOURCE_DIR}/tests/appkit/windows)
  target_compile_definitions(${program} PRIVATE
    ORU_BUNDLE_FOLDER="${CMAKE_BINARY_DIR}"
    ORU_TEST_FONTCONFIG="${ORU_UI_VIEW_FONTS_CONF}")
endforeach()
