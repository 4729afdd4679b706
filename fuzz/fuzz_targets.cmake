# The fuzz targets, each over the units it exercises (docs/hardening.md
# says what each checks).
sfx_add_fuzz_target(fuzz_method10 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_method10.cpp
                    LIBS sfx_decoders)
# The method-10 decoder's portable path (the one the 16-bit build compiles).
if(TARGET sfx_method10_portable)
  sfx_add_fuzz_target(fuzz_method10_portable SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_method10.cpp
                      LIBS sfx_method10_portable sfx_work_area)
endif()
# Both method-10 paths side by side: the portable build's two symbols are
# renamed so that it links beside the wide one.
if(TARGET sfx_method10_portable AND CMAKE_OBJCOPY)
  set(_renamed ${CMAKE_CURRENT_BINARY_DIR}/libsfx_method10_portable_renamed.a)
  add_custom_command(OUTPUT ${_renamed}
    COMMAND ${CMAKE_OBJCOPY} --redefine-sym _Z12InitMethod10Ph=_Z20PortableInitMethod10Ph
            --redefine-sym _Z14ExpandMethod10PKhRtPhS1_S2_h=_Z22PortableExpandMethod10PKhRtPhS1_S2_h
            $<TARGET_FILE:sfx_method10_portable> ${_renamed}
    DEPENDS sfx_method10_portable)
  add_custom_target(sfx_method10_portable_renamed DEPENDS ${_renamed})
  sfx_add_fuzz_target(fuzz_method10_paths SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_method10_paths.cpp
                      LIBS ${_renamed} sfx_method10 sfx_work_area)
  add_dependencies(fuzz_method10_paths sfx_method10_portable_renamed)
endif()
sfx_add_fuzz_target(fuzz_method11 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_method11.cpp
                    LIBS sfx_decoders)
# The method-11 decoder's portable fast path (the one the 16-bit build compiles).
if(TARGET sfx_method11_portable)
  sfx_add_fuzz_target(fuzz_method11_portable SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_method11.cpp
                      LIBS sfx_method11_portable sfx_work_area)
endif()

if(TARGET sfx_driver AND TARGET sfx_platform_host_seams)
  sfx_add_fuzz_target(fuzz_stub SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_stub.cpp
                      LIBS sfx_driver sfx_decoders sfx_crc sfx_stub_fields sfx_platform_host_seams)
  sfx_check_decoder_contract(fuzz_stub)
endif()

if(TARGET sfx_tool_core)
  sfx_add_fuzz_target(fuzz_tool SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_tool.cpp LIBS sfx_tool_core)
endif()

if(TARGET sfx_tool_core AND TARGET sfx_driver AND TARGET sfx_platform_host_seams)
  sfx_add_fuzz_target(fuzz_stub_tool SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_stub_tool.cpp
                      LIBS sfx_driver sfx_decoders sfx_crc sfx_stub_fields sfx_platform_host_seams
                           sfx_tool_core)
endif()

# The seed corpus generator (not a test): sfx_fuzz_seeds fuzz/corpus
add_executable(sfx_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/seed_corpus.cpp)
target_link_libraries(sfx_fuzz_seeds PRIVATE sfx_test_support sfx_writer sfx_crc)

if(TARGET sfx_encode10)
  sfx_add_fuzz_target(fuzz_encode10 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_encode10.cpp
                      LIBS sfx_encode10 sfx_decoders)
endif()
if(TARGET sfx_encode11)
  sfx_add_fuzz_target(fuzz_encode11 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_encode11.cpp
                      LIBS sfx_encode11 sfx_decoders)
endif()
