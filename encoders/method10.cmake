add_library(sfx_encode10 STATIC ${CMAKE_CURRENT_LIST_DIR}/method10_encoder.cpp
            ${CMAKE_CURRENT_LIST_DIR}/method10_model.cpp)
