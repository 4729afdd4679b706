# The method-10 decoder once more with its 64-bit host path switched off, so
# that tests run the portable path (the one the 16-bit build compiles) too.
add_library(sfx_method10_portable STATIC ${CMAKE_CURRENT_LIST_DIR}/method10.cpp)
target_compile_options(sfx_method10_portable PRIVATE ${SFX_STUB_FLAGS})
target_compile_definitions(sfx_method10_portable PRIVATE SFX_METHOD10_PORTABLE)
