# sfx_add_fuzz_target(NAME SOURCES ... LIBS ...)
#
# A fuzz target is a source file with LLVMFuzzerTestOneInput. With SFX_FUZZ
# on (clang) it is linked with libFuzzer and the address and undefined-
# behaviour sanitizers; its seed corpus is fuzz/corpus/NAME. With SFX_FUZZ
# off it is linked with a small replay main instead and registered as an
# ordinary ctest test that runs the target over every file of that corpus,
# so the default test run covers every target.
set(SFX_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(SFX_FUZZ_SANITIZERS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)

if(SFX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SFX_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  if(NOT CMAKE_CXX_FLAGS MATCHES "fuzzer-no-link")
    message(WARNING "SFX_FUZZ: the libraries under test get no coverage feedback unless "
                    "CMAKE_CXX_FLAGS holds -fsanitize=fuzzer-no-link,address,undefined "
                    "(scripts/hardening.sh sets it)")
  endif()
  add_custom_target(sfx_fuzz_all)
  # The list of targets this tree builds, one a line, for scripts/hardening.sh.
  set(SFX_FUZZ_LIST ${CMAKE_CURRENT_BINARY_DIR}/targets.txt)
  file(WRITE ${SFX_FUZZ_LIST} "")
endif()

function(sfx_add_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${SFX_FUZZ_DIR})
  target_compile_definitions(${name} PRIVATE SFX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(SFX_FUZZ)
    target_compile_options(${name} PRIVATE ${SFX_FUZZ_SANITIZERS})
    target_link_options(${name} PRIVATE ${SFX_FUZZ_SANITIZERS})
    add_dependencies(sfx_fuzz_all ${name})
    file(APPEND ${SFX_FUZZ_LIST} "${name}\n")
  else()
    target_sources(${name} PRIVATE ${SFX_FUZZ_DIR}/replay_main.cpp)
    add_test(NAME ${name}_corpus COMMAND ${name} ${SFX_FUZZ_DIR}/corpus/${name})
    set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
endfunction()
