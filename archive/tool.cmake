# Tool-side archive units (standard library): host names to 8.3 names, and
# the reader that walks a self-extracting file the way the stub does.
add_library(sfx_dos_names STATIC dos_names.cpp)
target_link_libraries(sfx_dos_names PUBLIC sfx_member_path sfx_cp437)
add_library(sfx_reader STATIC sfx_reader.cpp)
target_link_libraries(sfx_reader PUBLIC sfx_extension)
# One image for DOS and Windows, from the two stubs.
add_library(sfx_dual_image STATIC dual_image.cpp)
target_link_libraries(sfx_dual_image PUBLIC sfx_writer)
