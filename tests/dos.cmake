# The DOS image under DOSBox: the platform layer through a probe program of
# its own, then the scenario table on sfxstub.exe and on the host stub. The
# DOSBox cases skip at run time when dosbox is not installed or the image is
# not built (SFX_BUILD_DOS off); the host rows run in every build, the
# sanitizer build included.
add_library(sfx_dos_harness STATIC dos_harness.cpp)

if(SFX_DOS_IMAGE_AVAILABLE)
  sfx_dos_image(sfx_dos_probe
    OUTPUT ${PROJECT_BINARY_DIR}/dosprobe.exe
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dos_probe.cpp)
  sfx_add_test(test_dos_platform SOURCES dos_platform_test.cpp LIBS sfx_dos_harness)
  add_dependencies(test_dos_platform sfx_dos_probe)
  sfx_add_test(test_dos_entry SOURCES dos_entry_test.cpp LIBS sfx_dos_harness sfx_writer sfx_crc)
  target_compile_definitions(test_dos_entry PRIVATE SFX_DOS_STUB_MAP="${SFX_DOS_STUB_MAP}")
  add_dependencies(test_dos_entry sfx_dos_stub)
  # The stub that raises a break before a chosen write (SFXBREAK=N).
  sfx_dos_image(sfx_dos_break OUTPUT ${PROJECT_BINARY_DIR}/sfxbreak.exe
    SOURCES ${SFX_DOS_STUB_SOURCES} DEFINES SFX_DOS_BREAK_TEST)
endif()

if(TARGET sfx_encode10 AND TARGET sfx_encode11)
  # The table of runs that every build answers the same way.
  add_library(sfx_stub_scenarios STATIC stub_scenarios.cpp)
  target_link_libraries(sfx_stub_scenarios PUBLIC sfx_dos_harness sfx_writer sfx_crc sfx_encode10 sfx_encode11)
  sfx_add_test(test_dos_scenarios SOURCES dos_scenarios_test.cpp LIBS sfx_stub_scenarios)
  foreach(t sfx_dos_stub sfx_dos_break sfxtool sfxstub sfxstub-seams)
    if(TARGET ${t})
      add_dependencies(test_dos_scenarios ${t})
    endif()
  endforeach()
endif()
