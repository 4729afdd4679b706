# The extraction driver (freestanding: it calls only the DOS services) and
# the seam build of the host program (the shipped stubs:
# platform/static_stub.cmake).
add_library(sfx_driver STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/console.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/startup.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/member_walk.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/records.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/extract_member.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/expand_member.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/list_and_test.cpp)
target_compile_options(sfx_driver PRIVATE ${SFX_STUB_FLAGS} -ffreestanding -fno-builtin)
target_link_libraries(sfx_driver PUBLIC sfx_member_path sfx_extension)
# The host builds read the extension records; the DOS image never does.
target_compile_definitions(sfx_driver PUBLIC SFX_EXTENSION_RECORDS)

add_executable(sfxstub-seams ${PROJECT_SOURCE_DIR}/platform/host/host_main.cpp)
target_link_libraries(sfxstub-seams PRIVATE sfx_driver sfx_decoders sfx_crc sfx_stub_fields sfx_platform_host_seams)
set_target_properties(sfxstub-seams PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
target_compile_definitions(sfxstub-seams PRIVATE SFX_VERSION="${PROJECT_VERSION}")
