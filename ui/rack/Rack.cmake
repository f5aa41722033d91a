# The rack chrome and header: the rack panel with its hot spots, the preset and drawer operations of the
# controller, the static chrome with its brushed metal, and the header's per-frame drawing.
target_sources(oru_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RackPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RackHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RackChrome.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrushedPlate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HeaderDynamic.cpp
)
