# Host implementation of the DOS services over Linux system calls, and a
# second build of it with the test seams (never linked into the shipped
# program). Both link into ordinary programs; the shipped stub compiles the
# same files once more without any C library (static_stub.cmake).
set(_host ${CMAKE_CURRENT_SOURCE_DIR}/host)
set(SFX_HOST_PLATFORM_SOURCES ${_host}/host_console.cpp ${_host}/host_files.cpp ${_host}/host_errors.cpp
    ${_host}/host_memory.cpp ${_host}/host_process.cpp ${_host}/host_signals.cpp
    ${_host}/host_paths.cpp ${_host}/host_arguments.cpp ${_host}/host_local_time.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/simulated_memory.cpp)
add_library(sfx_platform_host STATIC ${SFX_HOST_PLATFORM_SOURCES})
add_library(sfx_platform_host_seams STATIC ${SFX_HOST_PLATFORM_SOURCES} ${_host}/host_seams.cpp)
target_compile_definitions(sfx_platform_host_seams PUBLIC SFX_HOST_SEAMS)
target_link_libraries(sfx_platform_host PUBLIC sfx_cp437)
target_compile_definitions(sfx_platform_host PUBLIC SFX_EXTENSION_RECORDS)
target_compile_definitions(sfx_platform_host_seams PUBLIC SFX_EXTENSION_RECORDS)
target_link_libraries(sfx_platform_host_seams PUBLIC sfx_cp437)
