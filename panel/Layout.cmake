# Layout, bindings, artwork and themes, and each panel's own state.
target_sources(sorvanta_panel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SorvantaPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelArtwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelState.cpp
)
