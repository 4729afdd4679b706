# The expansion loop over any decoder: the tool's, and the one the tests,
# benchmarks and fuzz targets drive the decoders through.
add_library(sfx_decoder_loop STATIC decoder_loop.cpp)
target_link_libraries(sfx_decoder_loop PUBLIC sfx_crc sfx_work_area)
# sfxtool: the core as a library (the tests drive the subcommands through
# it), and the executable at the top of the build tree, beside sfxstub.
add_library(sfx_tool_core STATIC
  member_expander.cpp file_io.cpp method_choice.cpp progress.cpp text_out.cpp
  tool_create.cpp tool_list.cpp tool_extract.cpp stub_images.cpp member_selection.cpp
  output_check.cpp comment_text.cpp)
find_package(Threads REQUIRED)
target_link_libraries(sfx_tool_core PUBLIC sfx_decoder_loop sfx_writer sfx_dual_image sfx_reader sfx_dos_names sfx_member_path sfx_cp437 sfx_crc sfx_decoders Threads::Threads)
foreach(m 10 11)
  if(TARGET sfx_encode${m})
    target_link_libraries(sfx_tool_core PUBLIC sfx_encode${m})
    target_compile_definitions(sfx_tool_core PRIVATE SFX_HAVE_ENCODE${m}=1)
  endif()
endforeach()

find_package(CLI11 CONFIG QUIET)
add_executable(sfxtool sfxtool_main.cpp)
target_link_libraries(sfxtool PRIVATE sfx_tool_core)
if(TARGET CLI11::CLI11)
  target_link_libraries(sfxtool PRIVATE CLI11::CLI11)
endif()
target_compile_definitions(sfxtool PRIVATE SFX_VERSION="${PROJECT_VERSION}")
set_target_properties(sfxtool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
# The C++ runtime linked in: the tool starts without the loader resolving
# libstdc++, which is most of its start-up on small files.
if(NOT SFX_SANITIZE AND NOT SFX_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_link_options(sfxtool PRIVATE -static-libstdc++ -static-libgcc)
endif()

# Installed under the GNU folders: the tool in bin, the stubs where
# StubImagePath looks for them, the man pages and the documents.
include(GNUInstallDirs)
install(TARGETS sfxtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_BINARY_DIR}/sfxstub DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/sfxstub)
if(SFX_FOREIGN_STUB_PATH)
  install(PROGRAMS ${SFX_FOREIGN_STUB_PATH} DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/sfxstub)
endif()
if(SFX_DOS_IMAGE_AVAILABLE)
  install(FILES ${PROJECT_BINARY_DIR}/sfxstub.exe DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/sfxstub)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/sfxtool.1 ${PROJECT_SOURCE_DIR}/docs/sfxstub.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/sfxtool.md ${PROJECT_SOURCE_DIR}/docs/dos.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
