# Names and stored paths that try to leave the destination, and paths at and
# past the length limits, through the whole stub.
include(${PROJECT_SOURCE_DIR}/fuzz/decoder_contract.cmake)
if(TARGET sfx_driver AND TARGET sfx_platform_host_seams)
  sfx_add_test(test_pathsafety SOURCES pathsafety_test.cpp
               LIBS sfx_driver sfx_decoders sfx_crc sfx_stub_fields sfx_platform_host_seams sfx_writer sfx_tool_core)
  sfx_check_decoder_contract(test_pathsafety)
endif()

# Links planted in the destination, through the stub and through sfxtool.
sfx_add_test(test_containment_links SOURCES containment_links_test.cpp
             LIBS sfx_driver sfx_decoders sfx_crc sfx_stub_fields sfx_platform_host_seams sfx_writer sfx_tool_core)
sfx_check_decoder_contract(test_containment_links)
