# The Windows command line's words, on the host.
sfx_add_test(test_windows_arguments SOURCES windows_arguments_test.cpp
             ${PROJECT_SOURCE_DIR}/platform/windows/win_arguments.cpp LIBS sfx_cp437)

# The Windows stubs under Wine. One process runs every case, so that the
# Wine prefix is booted once; the cases skip at run time when wine or a
# stub is missing.
if(TARGET sfx_stub_scenarios)
  add_executable(test_windows_scenarios windows_scenarios_test.cpp wine_harness.cpp)
  target_link_libraries(test_windows_scenarios PRIVATE sfx_stub_scenarios sfx_extension GTest::gtest GTest::gtest_main)
  if(SFX_WINDOWS_EXTENSION_RECORDS)
    target_compile_definitions(test_windows_scenarios PRIVATE SFX_WINDOWS_EXTENSION_RECORDS)
  endif()
  target_compile_definitions(test_windows_scenarios PRIVATE SFX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             SFX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME WindowsUnderWine COMMAND test_windows_scenarios)
  # Alone: Wine's processes would load the machine under the tests that
  # time a terminal's modes against the stub.
  set_tests_properties(WindowsUnderWine PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
  foreach(t sfxtool sfx_dos_stub ${SFX_WINDOWS_STUBS})
    if(TARGET ${t})
      add_dependencies(test_windows_scenarios ${t})
    endif()
  endforeach()
endif()
