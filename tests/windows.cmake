# The Windows build, cross-built here with mingw-w64 (build/windows), and its tests under Wine,
# each case on a private Xvfb with a fresh Wine prefix (they run beside the other tests). Without
# the cross compiler or Wine they are skipped, except on CI, where that is a failure.
find_program(KORVAX_MINGW_CXX x86_64-w64-mingw32-g++-posix)
set(KORVAX_WINDOWS_BUILD ${CMAKE_BINARY_DIR}/windows)
if(KORVAX_MINGW_CXX AND TARGET korvax)
  include(ExternalProject)
  ExternalProject_Add(korvax_windows
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${KORVAX_WINDOWS_BUILD}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
               -DCMAKE_BUILD_TYPE=Release -DKORVAX_DESKTOP=OFF -DKORVAX_XHACK=OFF
               -DKORVAX_TESTS=OFF -DKORVAX_BENCH=OFF
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
endif()
foreach(case headless saver preview settings window)
  korvax_python_test(windows_${case} "Windows test" ${CMAKE_CURRENT_LIST_DIR}/wine_windows.py
                     ${case} ${KORVAX_WINDOWS_BUILD} $<TARGET_FILE:korvax>)
  # Label "platform": ./test runs these after the release tests, as a step of their own.
  set_tests_properties(windows_${case} PROPERTIES TIMEOUT 240 LABELS platform)
endforeach()
