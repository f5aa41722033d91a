# Live display, LEARN display and zoom window.
target_sources(sorvanta_panel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LiveDisplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LearnDisplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZoomWindow.cpp)
