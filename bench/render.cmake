# bench_render: machine::render per frame against a plain per-pixel loop.
find_package(benchmark REQUIRED)
add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
target_link_libraries(bench_render PRIVATE korvax_machine benchmark::benchmark)
