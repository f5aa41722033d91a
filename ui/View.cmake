# View part of the panel framework: the host view, its factory and the frame's drawing with the cached
# static layer. The factory's registration (ViewFactoryRegistration.cpp) is compiled into the plug-in's
# executable, not this library, and the product's panel it builds comes from the panel library.
target_sources(oru_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HostView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelDraw.cpp
)
