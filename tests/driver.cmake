# In-process tests of the driver over the seam-enabled host platform.
set(_driver_libs sfx_test_support sfx_driver sfx_platform_host_seams sfx_writer sfx_crc sfx_stub_fields)
sfx_add_test(test_driver_console SOURCES driver_console_test.cpp
             LIBS sfx_driver sfx_decoders sfx_platform_host_seams sfx_crc sfx_stub_fields)
# The expansion loop runs against a fake decoder instead of the real ones.
sfx_add_test(test_driver_expand SOURCES driver_expand_test.cpp driver_fake_decoders.cpp driver_support.cpp
             LIBS ${_driver_libs})
sfx_add_test(test_driver_run
             SOURCES driver_startup_test.cpp driver_walk_test.cpp driver_records_test.cpp driver_extract_test.cpp
                     driver_support.cpp
             LIBS sfx_test_support sfx_driver sfx_decoders sfx_platform_host_seams sfx_writer sfx_crc sfx_stub_fields)
