# Live display, LEARN display and zoom window.
target_sources(sorvanta_panel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LiveDisplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LearnDisplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZoomWindow.cpp)
# The learn block's layout: the data format of the instance's learn property (the header only; the panel
# does not link the engine).
target_include_directories(sorvanta_panel PRIVATE ${PROJECT_SOURCE_DIR}/engine)
