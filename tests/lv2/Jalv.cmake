# A real-time host: jalv on a private JACK server with the dummy backend runs the stereo plug-in from a
# copy of the built bundle (jalv-runs-plugin). Skipped only when no JACK server can start on the machine.
find_program(ORU_JALV jalv REQUIRED)    # Debian jalv
find_program(ORU_JACKD jackd REQUIRED)  # Debian jackd2
add_test(NAME LV2RunsInJalv
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/jalv-runs-plugin ${ORU_LV2_BUNDLE_PATH} "${ORU_PLUGIN_URI}#stereo"
          "${ORU_LV2_PRELOAD}")
set_tests_properties(LV2RunsInJalv PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
