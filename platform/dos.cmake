# The 16-bit DOS image sfxstub.exe, built from the same driver, decoder and
# archive sources as the host build, with the machine's own g++ in 16-bit
# mode, binutils and a linker script that also writes the MZ header.
#
# sfx_dos_image(NAME [EXCLUDE_FROM_ALL] OUTPUT <file> SOURCES <files> [DEFINES <names>]) builds
# one DOS image from the platform layer, the start-up code and the given
# sources, each compiled with -D of every name in DEFINES. Each source is
# compiled by a custom command, so that none of the host build's options
# (optimisation, sanitizers, warnings as the project sets them) reach it.

# Other folders (tests/) read these, so they live in the cache.
set(SFX_DOS_IMAGE_AVAILABLE OFF CACHE INTERNAL "")
if(NOT SFX_BUILD_DOS)
  return()
endif()

set(_dos_dir ${CMAKE_CURRENT_LIST_DIR}/dos)
set(SFX_DOS_PLATFORM_DIR ${_dos_dir} CACHE INTERNAL "")
# Arguments in registers and a stack kept at 4-byte alignment make the code
# about a kilobyte smaller; every object of the image, the C library
# routines of runtime.cpp included, is compiled alike, and the assembly
# calls only procedures without arguments.
set(SFX_DOS_CXX_FLAGS
    -m16 -march=i386 -mno-sse -mno-mmx -mno-80387
    -mregparm=3 -mpreferred-stack-boundary=2
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-pic -fno-pie -fno-stack-protector -fcf-protection=none
    -fno-tree-loop-distribute-patterns -fno-common
    -Os -std=c++20 -Wall -Wextra
    -DSFX_WALK_EXTRACTS_ONLY
    -I${PROJECT_SOURCE_DIR}
    CACHE INTERNAL "")
find_program(SFX_DOS_LD NAMES ld.bfd ld)

# Can this compiler and linker make 16-bit code at all?
set(_probe_dir ${CMAKE_CURRENT_BINARY_DIR}/dos_toolchain_check)
file(MAKE_DIRECTORY ${_probe_dir})
file(WRITE ${_probe_dir}/check.cpp "int Check(int a) { return a + 1; }\n")
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} ${SFX_DOS_CXX_FLAGS} -c ${_probe_dir}/check.cpp -o ${_probe_dir}/check.o
  RESULT_VARIABLE _cc_result OUTPUT_QUIET ERROR_QUIET)
set(_ld_result 1)
if(_cc_result EQUAL 0 AND SFX_DOS_LD)
  execute_process(
    COMMAND ${SFX_DOS_LD} -m elf_i386 -r -o ${_probe_dir}/check_r.o ${_probe_dir}/check.o
    RESULT_VARIABLE _ld_result OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT _cc_result EQUAL 0 OR NOT _ld_result EQUAL 0)
  message(STATUS "sfxstub.exe: skipped, ${CMAKE_CXX_COMPILER} or ld cannot build 16-bit i386 code")
  return()
endif()
set(SFX_DOS_IMAGE_AVAILABLE ON CACHE INTERNAL "")

function(sfx_dos_image name)
  cmake_parse_arguments(D "EXCLUDE_FROM_ALL" "OUTPUT" "SOURCES;DEFINES" ${ARGN})
  list(TRANSFORM D_DEFINES PREPEND -D OUTPUT_VARIABLE _defines)
  set(_dos_dir ${SFX_DOS_PLATFORM_DIR})
  set(_obj_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.dos)
  file(MAKE_DIRECTORY ${_obj_dir})
  set(_objects ${_obj_dir}/start.o)
  add_custom_command(
    OUTPUT ${_obj_dir}/start.o
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -c ${_dos_dir}/start.S -o ${_obj_dir}/start.o
    DEPENDS ${_dos_dir}/start.S
    COMMENT "DOS: assembling start.S for ${name}" VERBATIM)
  foreach(_src IN LISTS D_SOURCES ITEMS ${_dos_dir}/dos_entry.cpp ${_dos_dir}/dos_services.cpp
                                     ${_dos_dir}/runtime.cpp)
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_src})
    string(REPLACE "/" "_" _stem ${_rel})
    set(_obj ${_obj_dir}/${_stem}.o)
    add_custom_command(
      OUTPUT ${_obj}
      COMMAND ${CMAKE_CXX_COMPILER} ${SFX_DOS_CXX_FLAGS} ${_defines} -MD -MF ${_obj}.d -c ${_src} -o ${_obj}
      DEPENDS ${_src}
      DEPFILE ${_obj}.d
      COMMENT "DOS: compiling ${_rel}" VERBATIM)
    list(APPEND _objects ${_obj})
  endforeach()
  # The target depends on the image under a name of its own: a dependency
  # on "<dir>/sfxstub.exe" would be taken for the host target sfxstub.
  set(_image ${_obj_dir}/${name}.image)
  add_custom_command(
    OUTPUT ${_image} ${D_OUTPUT}
    COMMAND ${SFX_DOS_LD} -m elf_i386 -nostdlib --no-check-sections --orphan-handling=error
            -T ${_dos_dir}/stub.ld
            -Map ${_obj_dir}/${name}.map -o ${_image} ${_objects}
    COMMAND ${CMAKE_COMMAND} -E copy ${_image} ${D_OUTPUT}
    DEPENDS ${_objects} ${_dos_dir}/stub.ld
    COMMENT "DOS: linking ${D_OUTPUT}" VERBATIM)
  if(D_EXCLUDE_FROM_ALL)
    add_custom_target(${name} DEPENDS ${_image})
  else()
    add_custom_target(${name} ALL DEPENDS ${_image})
  endif()
endfunction()

file(GLOB _dos_driver_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/driver/*.cpp)
# --list and --test are the Linux stub's words: DOS has no way to ask for them.
list(FILTER _dos_driver_sources EXCLUDE REGEX "list_and_test[.]cpp$")
file(GLOB _dos_decoder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/decoders/*.cpp)
set(SFX_DOS_STUB_SOURCES ${_dos_driver_sources} ${_dos_decoder_sources}
    ${PROJECT_SOURCE_DIR}/archive/crc16.cpp ${PROJECT_SOURCE_DIR}/archive/stub_fields.cpp
    ${PROJECT_SOURCE_DIR}/archive/member_path.cpp
    CACHE INTERNAL "")
sfx_dos_image(sfx_dos_stub OUTPUT ${PROJECT_BINARY_DIR}/sfxstub.exe SOURCES ${SFX_DOS_STUB_SOURCES})

set(SFX_DOS_STUB_MAP ${CMAKE_CURRENT_BINARY_DIR}/sfx_dos_stub.dos/sfx_dos_stub.map CACHE INTERNAL "")

# cmake --build <dir> --target sfx_dos_figures: the image's size and memory.
add_custom_target(sfx_dos_figures
  COMMAND ${CMAKE_COMMAND} -DIMAGE=${PROJECT_BINARY_DIR}/sfxstub.exe
          -DMAP=${SFX_DOS_STUB_MAP}
          -P ${_dos_dir}/image_figures.cmake
  DEPENDS sfx_dos_stub VERBATIM)
