# Method-11 figures against zlib (inflate; deflate level 9, windowBits 13)
# and libdeflate (whole-buffer decompression, the state of the art).
find_package(benchmark QUIET)
find_package(ZLIB QUIET)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBDEFLATE QUIET IMPORTED_TARGET libdeflate)
endif()
if(TARGET benchmark::benchmark AND TARGET ZLIB::ZLIB AND TARGET PkgConfig::LIBDEFLATE)
  add_executable(bench_method11 ${CMAKE_CURRENT_LIST_DIR}/method11_bench.cpp)
  target_link_libraries(bench_method11 PRIVATE sfx_test_support sfx_method11 sfx_work_area sfx_encode11 sfx_tool_core
                        benchmark::benchmark ZLIB::ZLIB PkgConfig::LIBDEFLATE)
  target_compile_definitions(bench_method11 PRIVATE SFX_BENCH_DEFAULT_BINARY="${CMAKE_COMMAND}")
endif()

# Sizes and times over corpora of separate files against zlib level 9 with
# windowBits 13 (bench/method11_corpora.sh names the corpora).
if(TARGET ZLIB::ZLIB)
  add_executable(bench_method11_corpus ${CMAKE_CURRENT_LIST_DIR}/method11_corpus.cpp)
  target_link_libraries(bench_method11_corpus PRIVATE sfx_encode11 sfx_encode10 ZLIB::ZLIB)
endif()

# Per-member cost: many small members and one large text, method 11 and
# method 10 against zlib level 9 (windowBits 13, fresh state per member) and
# compress -b13, in turns (bench/member_cost.cpp).
if(TARGET ZLIB::ZLIB)
  add_executable(bench_member_cost ${CMAKE_CURRENT_LIST_DIR}/member_cost.cpp)
  target_link_libraries(bench_member_cost PRIVATE sfx_encode11 sfx_encode10 ZLIB::ZLIB)
endif()
