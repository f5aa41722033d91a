# Tests of the Graphics part of the AppKit stand-in.
# They draw into offscreen bitmaps and probe pixels, with text on the tests' private fonts; the font shipped
# in the bundle's resources is registered by the tests themselves.
oru_add_test(appkit_graphics_tests
  SOURCES ColorTest.cpp BezierPathTest.cpp PathDrawingTest.cpp GradientTest.cpp
          ShadowTest.cpp FontTest.cpp TextTest.cpp BitmapTest.cpp GraphicsContextTest.cpp
  LIBS oru_platform oru_test_environment)
# The bridge's tests hand the context a cairo context of their own.
pkg_check_modules(ORU_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(appkit_graphics_tests PRIVATE PkgConfig::ORU_TEST_CAIRO)
