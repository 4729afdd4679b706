sfx_add_test(test_archive SOURCES archive_crc16_test.cpp archive_writer_test.cpp
             LIBS sfx_writer sfx_crc)
