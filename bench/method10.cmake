find_package(benchmark QUIET)
add_library(sfx_bench10_data STATIC ${CMAKE_CURRENT_LIST_DIR}/method10_data.cpp
            ${PROJECT_SOURCE_DIR}/tests/method10_samples.cpp)
target_link_libraries(sfx_bench10_data PUBLIC sfx_method10)
target_compile_definitions(sfx_bench10_data PRIVATE SFX_BENCH_DEFAULT_BINARY="${CMAKE_COMMAND}")

if(TARGET benchmark::benchmark)
  add_executable(bench_method10 ${CMAKE_CURRENT_LIST_DIR}/method10_bench.cpp)
  target_link_libraries(bench_method10 PRIVATE sfx_bench10_data sfx_encode10 sfx_work_area benchmark::benchmark)
endif()

add_executable(bench_method10_peer ${CMAKE_CURRENT_LIST_DIR}/method10_peer.cpp)
target_link_libraries(bench_method10_peer PRIVATE sfx_bench10_data sfx_encode10)
target_compile_definitions(bench_method10_peer PRIVATE SFX_BINARY_DIR="${PROJECT_BINARY_DIR}")
if(TARGET sfxtool)
  add_dependencies(bench_method10_peer sfxtool sfxstub)
endif()
