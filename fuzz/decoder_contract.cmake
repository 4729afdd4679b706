# sfx_check_decoder_contract(TARGET): the stub's calls of the two decoders in
# TARGET go through fuzz/decoder_contract.cpp, which checks the calling
# contract and runs each call on exact-size heap copies of its input, room
# and work area (the linker's --wrap on the decoders' symbols). Only for
# targets in which the stub is the decoders' only caller.
include_guard(GLOBAL)
function(sfx_check_decoder_contract target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/decoder_contract.cpp)
  target_link_options(${target} PRIVATE
    -Wl,--wrap=_Z12InitMethod10Ph -Wl,--wrap=_Z12InitMethod11Ph
    -Wl,--wrap=_Z14ExpandMethod10PKhRtPhS1_S2_h -Wl,--wrap=_Z14ExpandMethod11PKhRtPhS1_S2_h)
endfunction()
