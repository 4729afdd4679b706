# 8.3 naming of many files with one prefix against names that never collide.
add_executable(bench_dos_names ${CMAKE_CURRENT_LIST_DIR}/dos_names_bench.cpp)
target_link_libraries(bench_dos_names PRIVATE sfx_dos_names)
