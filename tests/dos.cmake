# The DOS image under DOSBox: the platform layer through a probe program of
# its own, then the extractor's scenarios on sfxstub.exe. Both skip at run
# time when dosbox is not installed.
if(NOT SFX_DOS_IMAGE_AVAILABLE)
  return()
endif()

sfx_dos_image(sfx_dos_probe
  OUTPUT ${PROJECT_BINARY_DIR}/dosprobe.exe
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dos_probe.cpp)

add_library(sfx_dos_harness STATIC dos_harness.cpp)
target_compile_definitions(sfx_dos_harness PUBLIC SFX_BINARY_DIR="${PROJECT_BINARY_DIR}")

sfx_add_test(test_dos_platform SOURCES dos_platform_test.cpp LIBS sfx_dos_harness)
add_dependencies(test_dos_platform sfx_dos_probe)

if(TARGET sfx_encode10 AND TARGET sfx_encode11)
  sfx_add_test(test_dos_scenarios SOURCES dos_scenarios_test.cpp
               LIBS sfx_dos_harness sfx_writer sfx_crc sfx_encode10 sfx_encode11)
  add_dependencies(test_dos_scenarios sfx_dos_stub)
endif()
if(TARGET test_dos_scenarios AND TARGET sfxtool)
  add_dependencies(test_dos_scenarios sfxtool)
endif()
if(TARGET test_dos_scenarios AND TARGET sfxstub)
  add_dependencies(test_dos_scenarios sfxstub)
endif()
if(TARGET test_dos_scenarios AND TARGET sfxstub-seams)
  add_dependencies(test_dos_scenarios sfxstub-seams)
endif()
