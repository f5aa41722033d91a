# View part of the panel framework: the generic host view and view factory, and the frame's drawing with
# the cached static layer. A product names, registers and builds its own from these.
target_sources(oru_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HostView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelDraw.cpp
)
