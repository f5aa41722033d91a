# Tests of the rack chrome and header: the header's operations on a real instance of the built bundle
# (presets, drawer, update notice) and the chrome drawn offscreen and probed, with text on the tests'
# private fonts.
oru_add_test(ui_rack_tests
  SOURCES RackHeaderTest.cpp RackChromeTest.cpp
  LIBS oru_ui sorvanta_au_panel oru_platform sorvanta_contract oru_test_environment oru_test_loader_instance)
# The offscreen canvas of the drawing tests; the product contract gives the parameter IDs and the maker's
# name only: the tests reach the instance through the host calls.
target_include_directories(ui_rack_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/appkit)
