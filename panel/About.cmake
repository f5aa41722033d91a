# The about page. Its version text comes from the bundle found by the bundle identifier, a build setting.
target_sources(sorvanta_panel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/AboutPage.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/AboutPage.cpp PROPERTIES
  COMPILE_DEFINITIONS ORU_BUNDLE_ID="${ORU_BUNDLE_ID}")
