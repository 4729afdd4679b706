# Fault injection: every DOS service call of a full run fails once, in turn.
include(${PROJECT_SOURCE_DIR}/fuzz/decoder_contract.cmake)
if(TARGET sfx_driver AND TARGET sfx_platform_host_seams)
  sfx_add_test(test_fault SOURCES fault_injection_test.cpp
               LIBS sfx_test_support sfx_driver sfx_decoders sfx_crc sfx_stub_fields sfx_platform_host_seams sfx_writer)
  sfx_check_decoder_contract(test_fault)
endif()
