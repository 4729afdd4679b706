# The fuzz targets. Targets whose units are not in the tree yet are left out
# until they are.
sfx_add_fuzz_target(fuzz_method10 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_method10.cpp
                    LIBS sfx_decoders)
# The method-10 decoder's portable path (the one the 16-bit build compiles).
if(TARGET sfx_method10_portable)
  sfx_add_fuzz_target(fuzz_method10_portable SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_method10.cpp
                      LIBS sfx_method10_portable sfx_work_area)
endif()
sfx_add_fuzz_target(fuzz_method11 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_method11.cpp
                    LIBS sfx_decoders)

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
target_link_libraries(sfx_fuzz_seeds PRIVATE sfx_writer sfx_crc)

if(TARGET sfx_encode10)
  sfx_add_fuzz_target(fuzz_encode10 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_encode10.cpp
                      LIBS sfx_encode10 sfx_decoders)
endif()
if(TARGET sfx_encode11)
  sfx_add_fuzz_target(fuzz_encode11 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_encode11.cpp
                      LIBS sfx_encode11 sfx_decoders)
endif()
