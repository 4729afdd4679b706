# End-to-end runs of build/sfxstub and build/sfxstub-seams as subprocesses.
sfx_add_test(test_e2e_stub SOURCES e2e_stub_test.cpp LIBS sfx_test_support sfx_writer sfx_crc)
add_dependencies(test_e2e_stub sfxstub sfxstub-seams)

# The containment promises of the real program: bombs, closed descriptors,
# signals, file-size limits, exit statuses.
sfx_add_test(test_containment_e2e SOURCES containment_e2e_test.cpp LIBS sfx_test_support sfx_writer sfx_crc sfx_encode10)
add_dependencies(test_containment_e2e sfxstub)

# The Linux stub's words: switches, destinations, --help, --list, --test.
sfx_add_test(test_host_words SOURCES host_arguments_test.cpp LIBS sfx_writer sfx_crc)
add_dependencies(test_host_words sfxstub sfxtool)

# Code page 437 names on a UTF-8 file system, out through the stub and the
# tool and back through create.
sfx_add_test(test_host_names SOURCES host_names_test.cpp LIBS sfx_writer sfx_reader sfx_cp437 sfx_crc)
add_dependencies(test_host_names sfxstub sfxtool)

# Local time from the zone files against the C library's.
sfx_add_test(test_host_local_time SOURCES host_local_time_test.cpp LIBS sfx_platform_host)

# The shipped Linux stubs: static with no needed library, each run through
# stored, method 10 and method 11 members, piped answers and exit statuses
# (the other processor's under user-mode emulation), in an empty root, and
# under a time zone with summer time.
sfx_add_test(test_linux_stubs SOURCES linux_stub_test.cpp LIBS sfx_test_support sfx_crc)
add_dependencies(test_linux_stubs sfxstub sfxtool)
if(SFX_FOREIGN_STUB_PATH)
  add_dependencies(test_linux_stubs sfxstub-${SFX_FOREIGN_STUB})
endif()
target_compile_definitions(test_linux_stubs PRIVATE SFX_NATIVE_STUB="${SFX_NATIVE_STUB}"
                           SFX_FOREIGN_STUB="${SFX_FOREIGN_STUB}")
