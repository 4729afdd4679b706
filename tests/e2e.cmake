# End-to-end runs of build/sfxstub and build/sfxstub-seams as subprocesses.
sfx_add_test(test_e2e_stub SOURCES e2e_stub_test.cpp LIBS sfx_writer sfx_crc)
add_dependencies(test_e2e_stub sfxstub sfxstub-seams)

# The containment promises of the real program: bombs, closed descriptors,
# signals, file-size limits, exit statuses.
sfx_add_test(test_containment_e2e SOURCES containment_e2e_test.cpp LIBS sfx_writer sfx_crc sfx_encode10)
add_dependencies(test_containment_e2e sfxstub)

# The Linux stub's words: switches, destinations, --help, --list, --test.
sfx_add_test(test_host_words SOURCES host_arguments_test.cpp LIBS sfx_writer sfx_crc)
add_dependencies(test_host_words sfxstub sfxtool)

# Code page 437 names on a UTF-8 file system, out through the stub and the
# tool and back through create.
sfx_add_test(test_host_names SOURCES host_names_test.cpp LIBS sfx_writer sfx_reader sfx_cp437 sfx_crc)
add_dependencies(test_host_names sfxstub sfxtool)
