# Tests of the Windows part of the AppKit stand-in.
# The loop tests need no display. The window tests need an X server (tests/appkit/with-xvfb provides
# one) and skip without it; they share the server's pointer and keyboard, so ctest runs them one at a
# time (resource lock "x11-display").
find_package(X11 REQUIRED)
find_package(Threads REQUIRED)

oru_add_test(appkit_loop_tests
  SOURCES windows/ClickCounterTest.cpp windows/RunLoopTest.cpp windows/WorkspaceTest.cpp
  LIBS oru_platform oru_test_temp_folder Threads::Threads)
target_include_directories(appkit_loop_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/appkit/windows)

# The menus' text runs on the tests' private fonts.
add_executable(appkit_window_tests windows/WindowTest.cpp windows/EmbeddedWindowTest.cpp windows/MenuTest.cpp
                                  windows/ScreenTest.cpp)
target_link_libraries(appkit_window_tests PRIVATE oru_platform oru_test_environment X11::X11 GTest::gtest
                                                  GTest::gtest_main)
gtest_discover_tests(appkit_window_tests DISCOVERY_TIMEOUT 60 PROPERTIES RESOURCE_LOCK x11-display TIMEOUT 120)
