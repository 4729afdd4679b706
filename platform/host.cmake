# Host implementation of the DOS services over POSIX, and a second build of
# it with the test seams (never linked into the shipped program).
set(_host ${CMAKE_CURRENT_SOURCE_DIR}/host)
add_library(sfx_platform_host STATIC ${_host}/dos_services_host.cpp ${_host}/host_paths.cpp ${_host}/host_arguments.cpp)
add_library(sfx_platform_host_seams STATIC ${_host}/dos_services_host.cpp ${_host}/host_paths.cpp ${_host}/host_arguments.cpp ${_host}/host_seams.cpp)
target_compile_definitions(sfx_platform_host_seams PUBLIC SFX_HOST_SEAMS)
target_link_libraries(sfx_platform_host PUBLIC sfx_cp437)
target_link_libraries(sfx_platform_host_seams PUBLIC sfx_cp437)
