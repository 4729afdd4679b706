# The method-11 decoder's fast path, built with the same stub flags.
target_sources(sfx_method11 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/method11_fast.cpp)
# The method-11 decoder once more with its 64-bit host path switched off, so
# that tests run the fast path the 16-bit build compiles too.
add_library(sfx_method11_portable STATIC ${CMAKE_CURRENT_LIST_DIR}/method11.cpp
            ${CMAKE_CURRENT_LIST_DIR}/method11_fast.cpp)
target_compile_options(sfx_method11_portable PRIVATE ${SFX_STUB_FLAGS})
target_compile_definitions(sfx_method11_portable PRIVATE SFX_METHOD11_PORTABLE)
