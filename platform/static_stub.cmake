# The shipped Linux stubs: the driver, the decoders, the reading side of the
# archive and the host platform compiled once more for a program with no C
# library and no C++ run-time (its own start-up, system calls only), linked
# static, stripped and without unused sections. build/sfxstub is the stub of
# this machine's processor; where Debian's cross compiler for the other one
# is installed, build/sfxstub-linux-ARCH is made as well (x86-64, arm64).
set(_src ${PROJECT_SOURCE_DIR})
set(SFX_STATIC_STUB_SOURCES
    ${_src}/driver/console.cpp ${_src}/driver/startup.cpp ${_src}/driver/member_walk.cpp ${_src}/driver/records.cpp
    ${_src}/driver/extract_member.cpp ${_src}/driver/expand_member.cpp ${_src}/driver/list_and_test.cpp
    ${_src}/decoders/work_area.cpp ${_src}/decoders/method10.cpp ${_src}/decoders/method11.cpp
    ${_src}/decoders/method11_fast.cpp
    ${_src}/archive/crc16.cpp ${_src}/archive/crc16_clmul.cpp ${_src}/archive/stub_fields.cpp
    ${_src}/archive/member_path.cpp ${_src}/archive/cp437.cpp
    ${_src}/archive/long_name.cpp ${_src}/archive/extension_record.cpp ${_src}/archive/file_join.cpp
    ${_src}/archive/crc32.cpp
    ${SFX_HOST_PLATFORM_SOURCES}
    ${_src}/platform/host/host_main.cpp ${_src}/platform/host/host_start.cpp ${_src}/platform/host/host_runtime.cpp)
# The expansion loop's inner parts are built for speed (as the release build
# compiles them), the rest for size.
set(SFX_STATIC_STUB_FAST decoders/method10.cpp decoders/method11.cpp decoders/method11_fast.cpp archive/crc16.cpp
    archive/crc16_clmul.cpp archive/crc32.cpp driver/expand_member.cpp)

set(SFX_STATIC_STUB_CFLAGS -std=c++20 -DNDEBUG -Wall -Wextra -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-pic -fno-pie
    -ffunction-sections -fdata-sections -fomit-frame-pointer -fno-plt -I${_src}
    "-DSFX_VERSION=\"${PROJECT_VERSION}\"" -DSFX_CRC16_SLICES_AT_RUN_TIME -DSFX_EXTENSION_RECORDS)
set(SFX_STATIC_STUB_LDFLAGS -static -nostdlib -nostartfiles -no-pie -Wl,--gc-sections -Wl,-s
    -Wl,--build-id=none -Wl,-z,norelro -Wl,-z,noexecstack -Wl,-z,noseparate-code -Wl,--hash-style=gnu)

# sfx_static_stub(TARGET OUTPUT COMPILER): builds OUTPUT with COMPILER.
function(sfx_static_stub target output compiler)
  set(objects)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-objects)
  file(MAKE_DIRECTORY ${dir})
  foreach(src IN LISTS SFX_STATIC_STUB_SOURCES)
    file(RELATIVE_PATH rel ${_src} ${src})
    string(REPLACE "/" "_" stem ${rel})
    set(obj ${dir}/${stem}.o)
    set(opt -Os)
    if(rel IN_LIST SFX_STATIC_STUB_FAST)
      set(opt -O3)
    endif()
    if(rel STREQUAL "platform/host/host_runtime.cpp")
      set(opt -O2 -fno-builtin)
      if(NOT (compiler STREQUAL CMAKE_CXX_COMPILER AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
        list(APPEND opt -fno-tree-loop-distribute-patterns)  # clang needs only -fno-builtin
      endif()
    endif()
    add_custom_command(OUTPUT ${obj}
      COMMAND ${compiler} ${SFX_STATIC_STUB_CFLAGS} ${opt} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src} DEPFILE ${obj}.d
      COMMENT "Building ${target}: ${rel}" VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  # The target depends on the program under a name of its own: a dependency
  # on "<dir>/sfxstub" would be taken for the target sfxstub itself, and the
  # stub would be linked again at every build (also while tests run it).
  set(image ${dir}/${target}.image)
  add_custom_command(OUTPUT ${image} ${output}
    COMMAND ${compiler} ${SFX_STATIC_STUB_LDFLAGS} ${objects} -lgcc -o ${image}
    COMMAND ${CMAKE_COMMAND} -E copy ${image} ${output}
    DEPENDS ${objects}
    COMMENT "Linking the static stub ${output}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${image})
endfunction()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(SFX_NATIVE_STUB linux-x86-64)
  set(_foreign linux-arm64 aarch64-linux-gnu-g++)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  set(SFX_NATIVE_STUB linux-arm64)
  set(_foreign linux-x86-64 x86_64-linux-gnu-g++)
else()
  message(FATAL_ERROR "the Linux stub exists for x86-64 and arm64 only")
endif()
sfx_static_stub(sfxstub ${PROJECT_BINARY_DIR}/sfxstub ${CMAKE_CXX_COMPILER})

# The names the tests need, seen from every folder.
list(GET _foreign 0 _foreign_word)
list(GET _foreign 1 _foreign_cxx)
set(SFX_NATIVE_STUB ${SFX_NATIVE_STUB} CACHE INTERNAL "")
set(SFX_FOREIGN_STUB ${_foreign_word} CACHE INTERNAL "")
set(SFX_FOREIGN_STUB_PATH "" CACHE INTERNAL "")
find_program(SFX_FOREIGN_CXX ${_foreign_cxx})
if(SFX_FOREIGN_CXX)
  set(SFX_FOREIGN_STUB_PATH ${PROJECT_BINARY_DIR}/sfxstub-${SFX_FOREIGN_STUB} CACHE INTERNAL "")
  sfx_static_stub(sfxstub-${SFX_FOREIGN_STUB} ${SFX_FOREIGN_STUB_PATH} ${SFX_FOREIGN_CXX})
else()
  message(STATUS "no ${_foreign_cxx}: the ${SFX_FOREIGN_STUB} stub is not built")
endif()
