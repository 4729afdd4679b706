# Stored-member extraction against cp, and the scan over a damaged stretch.
add_executable(bench_stored ${CMAKE_CURRENT_SOURCE_DIR}/stored_bench.cpp)
target_link_libraries(bench_stored PRIVATE sfx_test_support sfx_writer sfx_crc)
target_compile_definitions(bench_stored PRIVATE SFX_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(bench_stored sfxstub sfxtool)

# CRC-16 speed, each way the host has.
find_package(benchmark QUIET)
if(TARGET benchmark::benchmark)
  add_executable(bench_crc16 ${CMAKE_CURRENT_SOURCE_DIR}/crc16_bench.cpp)
  target_link_libraries(bench_crc16 PRIVATE sfx_crc benchmark::benchmark)
endif()
