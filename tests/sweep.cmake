# The whole stub run in-process over damaged archives: cut at every byte and
# changed at every byte.
include(${PROJECT_SOURCE_DIR}/fuzz/decoder_contract.cmake)
if(TARGET sfx_driver AND TARGET sfx_platform_host_seams)
  set(SFX_STUB_UNDER_TEST sfx_driver sfx_decoders sfx_crc sfx_stub_fields sfx_platform_host_seams)
  sfx_add_test(test_sweep SOURCES sweep_test.cpp LIBS sfx_test_support ${SFX_STUB_UNDER_TEST} sfx_writer)
  sfx_check_decoder_contract(test_sweep)
endif()
