# The desktop host in a real window under Xvfb. Without Xvfb or xdotool it is skipped, except on CI,
# where a missing tool is a failure.
if(KORVAX_DESKTOP AND TARGET korvax)
  korvax_python_test(desktop_window "desktop window test"
                     ${CMAKE_CURRENT_LIST_DIR}/desktop_window.py $<TARGET_FILE:korvax>)
  # Its parts run at once in windows of their own, on real time; they wait on what the screen
  # shows rather than on fixed times, and use less than a core between them, so the other tests
  # run beside them. The longest test: it starts first. It does not overlap the module's
  # cases, which make a burst of windows of their own (see xhack.cmake).
  set_tests_properties(desktop_window PROPERTIES TIMEOUT 120 COST 100 RESOURCE_LOCK x_windows)
endif()
