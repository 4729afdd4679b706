# sfxtool: the expansion loop, the subcommands through the core library, the
# command line through the executable, and files made by create run through
# the host stub.
sfx_add_test(test_tool SOURCES tool_expander_test.cpp tool_create_test.cpp tool_list_test.cpp tool_method_choice_test.cpp
             tool_extract_test.cpp tool_cli_test.cpp tool_stub_test.cpp tool_selection_test.cpp
             tool_output_test.cpp support_stored_member_test.cpp
             LIBS sfx_test_support sfx_tool_core)
add_dependencies(test_tool sfxtool)
if(TARGET sfxstub)
  add_dependencies(test_tool sfxstub)
  target_compile_definitions(test_tool PRIVATE SFX_HAVE_HOST_STUB=1)
endif()

# cmake --install into a scratch prefix and cpack -G DEB, each run from
# where it landed.
add_test(NAME InstallAndPackage COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/package_test.sh ${PROJECT_BINARY_DIR})
set_tests_properties(InstallAndPackage PROPERTIES TIMEOUT 300)
