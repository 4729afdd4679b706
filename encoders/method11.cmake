# The method-11 compressor (tool side).
add_library(sfx_encode11 STATIC ${CMAKE_CURRENT_LIST_DIR}/method11_encoder.cpp
            ${CMAKE_CURRENT_LIST_DIR}/method11_code.cpp ${CMAKE_CURRENT_LIST_DIR}/method11_best.cpp
            ${CMAKE_CURRENT_LIST_DIR}/method11_trim.cpp)
target_include_directories(sfx_encode11 PUBLIC ${PROJECT_SOURCE_DIR})
# A large member's parts are parsed on threads of its own.
find_package(Threads REQUIRED)
target_link_libraries(sfx_encode11 PUBLIC Threads::Threads)
