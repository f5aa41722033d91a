# Layout, bindings, artwork and themes.
target_sources(sorvanta_panel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SorvantaPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelArtwork.cpp
)
