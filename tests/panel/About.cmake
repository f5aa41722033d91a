# Tests of the panel: About. The page's layout as data, its version text from the built bundle, and the
# page drawn offscreen and probed, with text on the tests' private fonts.
oru_add_test(panel_about_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AboutPageTest.cpp
  LIBS sorvanta_panel oru_platform oru_test_environment oru_test_loader_instance)
# The offscreen canvas of the drawing tests.
target_include_directories(panel_about_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/appkit)
target_compile_definitions(panel_about_tests PRIVATE
  ORU_BUNDLE_ID="${ORU_BUNDLE_ID}"
  ORU_PROJECT_VERSION="${PROJECT_VERSION}")
