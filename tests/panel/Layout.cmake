# Tests of the panel's layout, bindings, artwork and themes: the panel built on a real instance of the built
# bundle and driven through its controller, and its artwork drawn offscreen and probed. No window: these
# need no display. Text runs on the tests' private fonts.
oru_add_test(panel_layout_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PanelLayoutTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PanelBindingsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PanelArtworkTest.cpp
  LIBS sorvanta_panel sorvanta_au_panel oru_platform oru_test_environment oru_test_loader_instance)
# The offscreen canvas of the drawing tests (the product contract, for the parameter IDs, comes with the
# panel): the tests reach the instance through the host calls.
target_include_directories(panel_layout_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/appkit)
