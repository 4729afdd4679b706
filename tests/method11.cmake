sfx_add_test(test_method11
             SOURCES method11_support.cpp method11_decoder_test.cpp method11_roundtrip_test.cpp
             LIBS sfx_method11 sfx_work_area sfx_encode11)
