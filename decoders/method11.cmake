# The method-11 decoder's fast path, built with the same stub flags.
target_sources(sfx_method11 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/method11_fast.cpp)
