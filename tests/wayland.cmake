# korvax on Wayland: the window and the layer host under a real sway, headless, as an unprivileged
# user. Each test starts its own sway, so they run beside the others; they wait on what the
# outputs show rather than on fixed times. Without sway and its tools they are skipped, except on
# CI, where a missing tool is a failure.
if(KORVAX_WAYLAND AND TARGET korvax)
  find_package(Python3 COMPONENTS Interpreter)
  set(cases overlay pixels background unplug idle errors)
  if(KORVAX_DESKTOP)
    list(APPEND cases window)
  endif()
  foreach(case ${cases})
    if(Python3_Interpreter_FOUND)
      add_test(NAME wayland_${case}
               COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/wayland_session.py
                       $<TARGET_FILE:korvax> ${case})
    else()
      add_test(NAME wayland_${case}
               COMMAND sh -c "echo 'Wayland test: no python3'; [ \"$CI\" != true ] && exit 77; exit 1")
    endif()
    # Label "platform": ./test runs these after the release tests, as a step of their own.
    set_tests_properties(wayland_${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS platform)
  endforeach()
  # The window draws through software OpenGL: give it room.
  if(KORVAX_DESKTOP)
    set_tests_properties(wayland_window PROPERTIES PROCESSORS 2)
  endif()
endif()
