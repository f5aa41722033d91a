# Tests of the Controller part of the panel framework: a controller driven without a window, on a real
# instance of the built bundle opened through the component loader. The product contract gives the
# parameter IDs only: the tests reach the instance through the host calls.
oru_add_test(ui_controller_tests
  SOURCES
    ControllerEnvironment.cpp
    ControllerInputTest.cpp
    ControllerHitTest.cpp
    ControllerScaleTest.cpp
    ControllerPollTest.cpp
    BundleFontsTest.cpp
  LIBS oru_ui oru_platform sorvanta_contract ${CMAKE_DL_LIBS})
add_dependencies(ui_controller_tests Sorvanta)
target_compile_definitions(ui_controller_tests PRIVATE
  ORU_BUNDLE_FOLDER="${CMAKE_BINARY_DIR}"
  ORU_TEST_FONT_FILE="${PROJECT_SOURCE_DIR}/component/Resources/Inconsolata.otf")
