# Runs lv2_validate on every Turtle file of the bundle: fails unless it exits 0, reports 0 errors and warns
# of nothing.
file(GLOB documents ${BUNDLE}*.ttl)
if(NOT documents)
  message(FATAL_ERROR "no Turtle in ${BUNDLE}")
endif()
execute_process(COMMAND ${VALIDATE} ${documents} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}${err}")
if(NOT result EQUAL 0 OR NOT "${out}${err}" MATCHES "Found 0 errors" OR "${out}${err}" MATCHES "warning")
  message(FATAL_ERROR "lv2_validate finds fault with the bundle (status ${result})")
endif()
