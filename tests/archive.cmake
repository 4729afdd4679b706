sfx_add_test(test_archive SOURCES archive_crc16_test.cpp archive_writer_test.cpp
             LIBS sfx_writer sfx_crc)
sfx_add_test(test_archive_tool SOURCES archive_dos_names_test.cpp archive_reader_test.cpp
             LIBS sfx_reader sfx_dos_names sfx_writer sfx_crc)
sfx_add_test(test_archive_dual_image SOURCES archive_dual_image_test.cpp LIBS sfx_dual_image sfx_writer sfx_crc)
find_package(ZLIB REQUIRED)
sfx_add_test(test_archive_extension SOURCES archive_extension_test.cpp
             LIBS sfx_extension sfx_member_path ZLIB::ZLIB)
