# sfxtool: the expansion loop, the subcommands through the core library, the
# command line through the executable, and files made by create run through
# the host stub.
sfx_add_test(test_tool SOURCES tool_expander_test.cpp tool_create_test.cpp tool_list_test.cpp tool_method_choice_test.cpp
             tool_extract_test.cpp tool_cli_test.cpp tool_stub_test.cpp
             LIBS sfx_tool_core)
add_dependencies(test_tool sfxtool)
if(TARGET sfxstub)
  add_dependencies(test_tool sfxstub)
  target_compile_definitions(test_tool PRIVATE SFX_HAVE_HOST_STUB=1)
endif()
