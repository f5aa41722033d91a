# Tests of the Foundation part of the AppKit stand-in.
# Two bundles holding copies of one test component, in the build tree:
#   foundation/First.component    loaded through the component loader by the tests
#   foundation/Second.component   opened directly with dlopen; registers the same view-factory class name
set(ORU_FOUNDATION_BUNDLES ${CMAKE_CURRENT_BINARY_DIR}/foundation)
set(ORU_FOUNDATION_CLASS "ORU_FoundationUnit_ViewFactory")
foreach(which First Second)
  set(bundle ${ORU_FOUNDATION_BUNDLES}/${which}.component)
  string(TOLOWER ${which} BUNDLE_NAME)
  set(BUNDLE_IDENTIFIER org.oru.test.foundation.${BUNDLE_NAME})
  if(which STREQUAL "First")
    set(BUNDLE_SUBTYPE fnd1)
  else()
    set(BUNDLE_SUBTYPE fnd2)
  endif()
  configure_file(foundation/FoundationUnit.plist.in ${bundle}/Contents/Info.plist @ONLY)
  file(MAKE_DIRECTORY ${bundle}/Contents/Resources)
endforeach()

add_library(oru_foundation_unit MODULE foundation/FoundationUnit.cpp)
target_link_libraries(oru_foundation_unit PRIVATE oru_platform)
target_compile_definitions(oru_foundation_unit PRIVATE FOUNDATION_UNIT_CLASS="${ORU_FOUNDATION_CLASS}")
set_target_properties(oru_foundation_unit PROPERTIES
  PREFIX ""
  OUTPUT_NAME FoundationUnit
  LIBRARY_OUTPUT_DIRECTORY ${ORU_FOUNDATION_BUNDLES}/First.component/Contents/x86_64-linux)
add_custom_command(TARGET oru_foundation_unit POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORU_FOUNDATION_BUNDLES}/Second.component/Contents/x86_64-linux
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:oru_foundation_unit>
          ${ORU_FOUNDATION_BUNDLES}/Second.component/Contents/x86_64-linux/FoundationUnit.so)

# A second process for the user-defaults tests.
add_executable(oru_defaults_child foundation/DefaultsChild.cpp)
target_link_libraries(oru_defaults_child PRIVATE oru_platform)

oru_add_test(appkit_foundation_tests
  SOURCES foundation/UserDefaultsTest.cpp foundation/BundleTest.cpp foundation/ClassRegistryTest.cpp
  LIBS oru_platform oru_test_temp_folder ${CMAKE_DL_LIBS})
add_dependencies(appkit_foundation_tests oru_foundation_unit oru_defaults_child)
target_compile_definitions(appkit_foundation_tests PRIVATE
  ORU_DEFAULTS_CHILD="$<TARGET_FILE:oru_defaults_child>"
  FOUNDATION_UNIT_CLASS="${ORU_FOUNDATION_CLASS}"
  ORU_FOUNDATION_FIRST_BUNDLE="${ORU_FOUNDATION_BUNDLES}/First.component"
  ORU_FOUNDATION_SECOND_BUNDLE="${ORU_FOUNDATION_BUNDLES}/Second.component"
  ORU_FOUNDATION_FIRST_EXECUTABLE="$<TARGET_FILE:oru_foundation_unit>"
  ORU_FOUNDATION_SECOND_EXECUTABLE="${ORU_FOUNDATION_BUNDLES}/Second.component/Contents/x86_64-linux/FoundationUnit.so")
