# View part of the panel framework: the host view, its factory, the frame's drawing with the cached static
# layer, and the panel builder the plug-in uses until the product's panel exists. The factory's
# registration (ViewFactoryRegistration.cpp) is compiled into the plug-in's executable, not this library.
target_sources(oru_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HostView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelDraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InterimPanelBuilder.cpp
)
