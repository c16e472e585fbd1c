# The page as it is served: index.html with the line of keys the program gives, run at build time.
#   cmake -DRUN=node -DKEY_LINE=korvax_key_line.js -DIN=index.html -DOUT=site/index.html -P page_html.cmake
execute_process(COMMAND ${RUN} ${KEY_LINE} OUTPUT_VARIABLE KORVAX_KEYS RESULT_VARIABLE status
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR KORVAX_KEYS STREQUAL "")
  message(FATAL_ERROR "the line of keys could not be made (${KEY_LINE}: ${status})")
endif()
configure_file(${IN} ${OUT} @ONLY)
