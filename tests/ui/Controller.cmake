# Tests of the Controller part of the panel framework: a controller driven without a window, on a real
# instance of the built bundle opened through the component loader. The product contract gives the
# parameter IDs only: the tests reach the instance through the host calls.
oru_add_test(ui_controller_tests
  SOURCES
    ControllerInputTest.cpp
    ControllerHitTest.cpp
    ControllerScaleTest.cpp
    ControllerPollTest.cpp
    BundleFontsTest.cpp
  LIBS oru_ui oru_platform sorvanta_contract oru_test_environment oru_test_loader_instance ${CMAKE_DL_LIBS})
