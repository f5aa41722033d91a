# Rendering part of the panel framework: the theme, the shared drawing helpers and the looks of the
# controls.
target_sources(oru_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DrawHelpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KnobRendering.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KnobFaceCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ButtonRendering.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlRendering.cpp
)
