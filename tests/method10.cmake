sfx_add_test(test_method10
             SOURCES method10_decoder_test.cpp method10_roundtrip_test.cpp method10_e2e_test.cpp
                     method10_driver.cpp
             LIBS sfx_test_support sfx_method10 sfx_work_area sfx_encode10)
# The end-to-end cases run the programs; they skip when these are not built.
foreach(t sfxtool sfxstub)
  if(TARGET ${t})
    add_dependencies(test_method10 ${t})
  endif()
endforeach()
# The same decoder and round-trip cases on the portable decoder path.
sfx_add_test(test_method10_portable
             SOURCES method10_decoder_test.cpp method10_roundtrip_test.cpp
                     method10_driver.cpp
             LIBS sfx_test_support sfx_method10_portable sfx_work_area sfx_encode10)
