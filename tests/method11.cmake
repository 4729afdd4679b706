sfx_add_test(test_method11
             SOURCES method11_decoder_test.cpp method11_roundtrip_test.cpp
             LIBS sfx_test_support sfx_method11 sfx_work_area sfx_encode11)

# Self-extracting files made by sfxtool and run through the host stub.
sfx_add_test(test_method11_e2e SOURCES method11_e2e_test.cpp
             LIBS sfx_test_support sfx_method11 sfx_work_area sfx_encode11 sfx_writer sfx_crc)
foreach(t sfxtool sfxstub)
  if(TARGET ${t})
    add_dependencies(test_method11_e2e ${t})
  endif()
endforeach()
# The same decoder and round-trip cases on the portable fast path.
sfx_add_test(test_method11_portable
             SOURCES method11_decoder_test.cpp method11_roundtrip_test.cpp
             LIBS sfx_test_support sfx_method11_portable sfx_work_area sfx_encode11)

# Both compressors over a run of members on one thread against fresh tables.
sfx_add_test(test_encoder_members SOURCES encoders_members_test.cpp
             LIBS sfx_test_support sfx_encode10 sfx_encode11)
