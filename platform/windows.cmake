# The Windows stubs sfxstub-win64.exe and sfxstub-win32.exe, cross-built from
# the same driver, decoder and archive sources with Debian's MinGW-w64, over
# kernel32 alone: no C run-time, an entry of its own, statically linked,
# stripped. Each source is compiled by a custom command, so that none of the
# host build's options (sanitizers, warnings as the project sets them) reach
# it. A missing cross compiler skips its stub with a message.

set(SFX_WINDOWS_STUBS "" CACHE INTERNAL "")
option(SFX_BUILD_WINDOWS "Build the Windows stubs sfxstub-win64.exe and sfxstub-win32.exe" ON)
if(NOT SFX_BUILD_WINDOWS)
  return()
endif()

set(_win_dir ${CMAKE_CURRENT_LIST_DIR}/windows)
set(_win_flags
    -Os -std=c++20 -Wall -Wextra
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
    -fno-tree-loop-distribute-patterns -fno-common -ffunction-sections
    -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN
    -I${PROJECT_SOURCE_DIR})
# Long names, modes, exact times and joined parts from the extension records
# make the stubs about 5 KB larger, past their 32 KB budget: off until that
# budget is settled.
option(SFX_WINDOWS_EXTENSION_RECORDS "Windows stubs that read the extension records" OFF)
if(SFX_WINDOWS_EXTENSION_RECORDS)
  list(APPEND _win_flags -DSFX_EXTENSION_RECORDS)
endif()
file(GLOB _win_driver_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/driver/*.cpp)
file(GLOB _win_decoder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/decoders/*.cpp)
file(GLOB _win_platform_sources CONFIGURE_DEPENDS ${_win_dir}/*.cpp)
set(_win_sources ${_win_driver_sources} ${_win_decoder_sources} ${_win_platform_sources}
    ${PROJECT_SOURCE_DIR}/platform/simulated_memory.cpp
    ${PROJECT_SOURCE_DIR}/archive/crc16.cpp ${PROJECT_SOURCE_DIR}/archive/stub_fields.cpp
    ${PROJECT_SOURCE_DIR}/archive/member_path.cpp ${PROJECT_SOURCE_DIR}/archive/cp437.cpp
    ${PROJECT_SOURCE_DIR}/archive/long_name.cpp ${PROJECT_SOURCE_DIR}/archive/extension_record.cpp
    ${PROJECT_SOURCE_DIR}/archive/file_join.cpp ${PROJECT_SOURCE_DIR}/archive/crc32.cpp
    # memcpy and its kind, which the compiler may call on its own
    ${PROJECT_SOURCE_DIR}/platform/dos/runtime.cpp)

# sfx_windows_stub(NAME TRIPLET ENTRY OUTPUT): one stub for one architecture.
function(sfx_windows_stub name triplet entry output)
  find_program(_cxx_${name} NAMES ${triplet}-g++-win32 ${triplet}-g++)
  set(_cxx ${_cxx_${name}})
  if(NOT _cxx)
    message(STATUS "${output}: skipped, no ${triplet}-g++ (Debian: g++-mingw-w64)")
    return()
  endif()
  set(_obj_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.win)
  file(MAKE_DIRECTORY ${_obj_dir})
  set(_objects)
  foreach(_src IN LISTS _win_sources)
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_src})
    string(REPLACE "/" "_" _stem ${_rel})
    set(_obj ${_obj_dir}/${_stem}.o)
    add_custom_command(
      OUTPUT ${_obj}
      COMMAND ${_cxx} ${_win_flags} -MD -MF ${_obj}.d -c ${_src} -o ${_obj}
      DEPENDS ${_src} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      DEPFILE ${_obj}.d
      COMMENT "Windows ${triplet}: compiling ${_rel}" VERBATIM)
    list(APPEND _objects ${_obj})
  endforeach()
  set(_image ${PROJECT_BINARY_DIR}/${output})
  add_custom_command(
    OUTPUT ${_image}
    COMMAND ${_cxx} -nostdlib -nostartfiles -static -s -Wl,--gc-sections -Wl,-e,${entry}
            -Wl,--subsystem,console -Wl,--dynamicbase -Wl,--nxcompat
            -o ${_image} ${_objects} -lkernel32 -lgcc
    DEPENDS ${_objects}
    COMMENT "Windows ${triplet}: linking ${output}" VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${_image})
  set(SFX_WINDOWS_STUBS ${SFX_WINDOWS_STUBS} ${name} CACHE INTERNAL "")
endfunction()

sfx_windows_stub(sfx_windows_x64 x86_64-w64-mingw32 SfxWindowsEntry sfxstub-win64.exe)
sfx_windows_stub(sfx_windows_x86 i686-w64-mingw32 _SfxWindowsEntry sfxstub-win32.exe)
