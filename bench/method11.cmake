# Method-11 figures against zlib (inflate and deflate level 9, windowBits 13)
# and libdeflate's decoder.
find_package(benchmark QUIET)
find_package(ZLIB QUIET)
find_library(SFX_LIBDEFLATE deflate)
find_path(SFX_LIBDEFLATE_INCLUDE libdeflate.h)
if(TARGET benchmark::benchmark AND TARGET ZLIB::ZLIB AND SFX_LIBDEFLATE AND SFX_LIBDEFLATE_INCLUDE)
  add_executable(bench_method11 ${CMAKE_CURRENT_LIST_DIR}/method11_bench.cpp
                 ${PROJECT_SOURCE_DIR}/tests/method11_support.cpp)
  target_link_libraries(bench_method11 PRIVATE sfx_method11 sfx_work_area sfx_encode11
                        benchmark::benchmark ZLIB::ZLIB ${SFX_LIBDEFLATE})
  target_include_directories(bench_method11 PRIVATE ${SFX_LIBDEFLATE_INCLUDE})
  target_compile_definitions(bench_method11 PRIVATE SFX_BENCH_DEFAULT_BINARY="${CMAKE_COMMAND}")
endif()
