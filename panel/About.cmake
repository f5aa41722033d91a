# The about page. Its version text comes from the bundle found by the product's bundle identifier.
target_sources(sorvanta_panel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/AboutPage.cpp)
