# Tests of the Rendering part of the panel framework.
# They draw into offscreen bitmaps at backing scales 1 and 2 and probe pixels, with text on the tests'
# private fonts.
oru_add_test(ui_rendering_tests
  SOURCES DrawHelpersTest.cpp KnobRenderingTest.cpp ButtonRenderingTest.cpp ControlChromeTest.cpp
  LIBS oru_ui oru_test_environment)
# The offscreen canvas of the drawing-surface tests.
target_include_directories(ui_rendering_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/appkit)
