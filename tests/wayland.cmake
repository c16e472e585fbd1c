# korvax on Wayland: the window and the layer host under a real sway, headless, as an unprivileged
# user. Each test starts its own sway, so they run beside the others; they wait on what the
# outputs show rather than on fixed times. Without sway and its tools they are skipped, except on
# CI, where a missing tool is a failure.
if(KORVAX_WAYLAND AND TARGET korvax)
  set(cases overlay pixels background unplug idle errors)
  if(KORVAX_XHACK)
    list(APPEND cases rate) # the screensaver module on sway's Xwayland
  endif()
  if(KORVAX_DESKTOP)
    list(APPEND cases window)
  endif()
  foreach(case ${cases})
    korvax_python_test(wayland_${case} "Wayland test" ${CMAKE_CURRENT_LIST_DIR}/wayland_session.py
                       $<TARGET_FILE:korvax> ${case})
    # Label "platform": ./test runs these after the release tests, as a step of their own.
    set_tests_properties(wayland_${case} PROPERTIES TIMEOUT 120 LABELS platform)
  endforeach()
  # The window draws through software OpenGL: give it room.
  if(KORVAX_DESKTOP)
    set_tests_properties(wayland_window PROPERTIES PROCESSORS 2)
  endif()
endif()
