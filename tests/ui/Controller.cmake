# Tests of the Controller part of the panel framework: a controller driven without a window, on a real
# instance of the built bundle opened through the component loader and reached through the Audio Unit
# edition's panel instance, which is tested here where the controller does not reach it. The product
# contract gives the parameter IDs only: the tests check the instance through the host calls.
oru_add_test(ui_controller_tests
  SOURCES
    ControllerInputTest.cpp
    ControllerHitTest.cpp
    ControllerScaleTest.cpp
    ControllerPollTest.cpp
    BundleFontsTest.cpp
    AudioUnitPanelInstanceTest.cpp
  LIBS oru_ui sorvanta_au_panel oru_platform sorvanta_contract oru_test_environment oru_test_loader_instance
       ${CMAKE_DL_LIBS})
