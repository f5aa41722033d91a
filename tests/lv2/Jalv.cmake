# A real-time host: jalv on a private JACK server with the dummy backend runs the stereo plug-in from a
# copy of the built bundle (jalv-runs-plugin). Skipped only when no JACK server can start on the machine.
find_program(ORU_JALV jalv REQUIRED)    # Debian jalv
find_program(ORU_JACKD jackd REQUIRED)  # Debian jackd2
add_test(NAME LV2RunsInJalv
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/jalv-runs-plugin ${ORU_LV2_BUNDLE_PATH} "${ORU_PLUGIN_URI}#stereo"
          "${ORU_LV2_PRELOAD}")
set_tests_properties(LV2RunsInJalv PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)

# The panel in a real LV2 host: jalv.gtk3 embeds the plug-in's X11 UI in its GTK 3 window through suil,
# on a private JACK server fed a click, and the test looks, drags and clicks as a user would
# (jalv-gtk-shows-panel). It takes the suite's X server from DISPLAY (./run test starts one; without
# one it starts its own) and moves that server's pointer, so it runs alone with the other window tests.
find_program(ORU_JALV_GTK jalv.gtk3 REQUIRED)  # Debian jalv
find_program(ORU_XDOTOOL xdotool REQUIRED)     # Debian xdotool
find_program(ORU_XWININFO xwininfo REQUIRED)   # Debian x11-utils
find_program(ORU_IMPORT import REQUIRED)       # Debian imagemagick
find_package(X11 REQUIRED)
# Where the panel's parts lie and their colours, from the panel's constants.
add_executable(lv2_panel_geometry PanelGeometry.cpp)
target_link_libraries(lv2_panel_geometry PRIVATE sorvanta_panel)
# Closes a window as a window manager would; the test's X server has none.
add_executable(x11_close_window CloseWindow.cpp)
target_link_libraries(x11_close_window PRIVATE X11::X11)
# Preloaded after the sanitizer runtime so that a GTK host can start with it (SanitizerPreloadStub.c);
# itself not instrumented.
add_library(oru_sanitizer_preload_stub SHARED SanitizerPreloadStub.c)
target_compile_options(oru_sanitizer_preload_stub PRIVATE -fno-sanitize=all)
target_link_options(oru_sanitizer_preload_stub PRIVATE -fno-sanitize=all)
add_test(NAME LV2PanelInJalvGtk
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/jalv-gtk-shows-panel ${ORU_LV2_BUNDLE_PATH} "${ORU_PLUGIN_URI}#stereo"
          "${ORU_PRODUCT_NAME}" "${ORU_LV2_PRELOAD}" $<TARGET_FILE:oru_sanitizer_preload_stub>
          $<TARGET_FILE:lv2_panel_geometry> $<TARGET_FILE:x11_close_window>)
set_tests_properties(LV2PanelInJalvGtk PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 RESOURCE_LOCK x11-display)
