# View part of the panel framework: the generic host view and the frame's drawing with the cached static
# layer. A plug-in format gives the view its instance and makes it from its own view factory.
target_sources(oru_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HostView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelDraw.cpp
)
