# korvax as a screensaver module: its own X host under Xvfb, the real xscreensaver, and the
# installed layout. The module's cases run at once in one test, each in a process and on servers
# of its own: they spend their time waiting on real time, and as tests of their own each held one
# of ctest's slots while it waited.
if(KORVAX_XHACK AND TARGET korvax)
  find_package(Python3 COMPONENTS Interpreter)
  set(cases root roots windows preview averaged plain apart pace signal errors fps)
  if(KORVAX_DESKTOP)
    list(APPEND cases icon) # the icon of the window of its own
  endif()
  korvax_python_test(xhack_window "screensaver module test"
                     ${CMAKE_CURRENT_LIST_DIR}/xhack_window.py $<TARGET_FILE:korvax> ${cases})
  set_tests_properties(xhack_window PROPERTIES TIMEOUT 120 COST 50 RESOURCE_LOCK x_windows)
  # Stop signals at any moment, segments that must not outlive the module, a destroyed window:
  # hundreds of starts, so label "long", a step of ./test of its own.
  set(cases early segments shmget)
  if(KORVAX_DESKTOP)
    list(APPEND cases destroyed)
  endif()
  foreach(case ${cases})
    korvax_python_test(x11_signals_${case} "stop signal test"
                       ${CMAKE_CURRENT_LIST_DIR}/x11_signals.py $<TARGET_FILE:korvax> ${case})
    set_tests_properties(x11_signals_${case} PROPERTIES TIMEOUT 300 LABELS long)
  endforeach()
  set_tests_properties(x11_signals_segments PROPERTIES PROCESSORS 4)
  # The real xscreensaver, as an unprivileged user, with korvax on its programs list.
  if(Python3_Interpreter_FOUND)
    add_test(NAME xscreensaver_module
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/xscreensaver_module.py
                     $<TARGET_FILE:korvax>)
    set_tests_properties(xscreensaver_module PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 COST 30)
  endif()
  # The README's screensaver steps on a fresh home, and the settings dialog with korvax.xml: some
  # seconds of xscreensaver and its dialog, so label "platform", a step of ./test of its own.
  korvax_python_test(xscreensaver_setup "xscreensaver set-up test"
                     ${CMAKE_CURRENT_LIST_DIR}/xscreensaver_setup.py $<TARGET_FILE:korvax>
                     ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/data/korvax.xml)
  set_tests_properties(xscreensaver_setup PROPERTIES TIMEOUT 180 LABELS platform)
endif()

# cmake --install into a prefix and a DESTDIR stage: exactly the files, each passing its checker.
if(TARGET korvax_icon)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME install_layout
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/install_layout.py
                     ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
    set_tests_properties(install_layout PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
  endif()
endif()
