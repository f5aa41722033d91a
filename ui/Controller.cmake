# Controller part of the panel framework: the model, input, polling and the bundle's fonts.
target_sources(oru_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PanelController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelInput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelPoll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BundleFonts.cpp
)
# dladdr, to find the bundle's fonts.
target_link_libraries(oru_ui PRIVATE ${CMAKE_DL_LIBS})
