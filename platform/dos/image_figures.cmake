# Prints the figures of a linked DOS image from its link map: its size, the
# memory it keeps, and the blocks the driver's sizing rules find in the free
# part of the data segment when DOS has 64 KB to give it.
#   cmake -DIMAGE=build/sfxstub.exe -DMAP=<map> -P image_figures.cmake
file(SIZE ${IMAGE} image_bytes)
file(STRINGS ${MAP} lines REGEX "^ +0x[0-9a-f]+ +__(code_bytes|data_bytes|stack_top|min_extra) = ")
foreach(line IN LISTS lines)
  string(REGEX MATCH "0x[0-9a-f]+" hex "${line}")
  string(REGEX MATCH "__[a-z_]+" symbol "${line}")
  math(EXPR value "${hex}")
  set(${symbol} ${value})
endforeach()

math(EXPR code_paragraphs "${__code_bytes} / 16")
math(EXPR program_paragraphs "16 + ${code_paragraphs} + 4096")
math(EXPR load_paragraphs "16 + (${image_bytes} - 32 + 15) / 16 + ${__min_extra}")
math(EXPR free_paragraphs "(65536 - ${__stack_top}) / 16")
math(EXPR work_paragraphs "(40214 + 15) / 16")
math(EXPR after_work "${free_paragraphs} - ${work_paragraphs}")

# The driver's rule: half (input) or all (output) of the largest block, less
# 375 paragraphs kept free, rounded down to 32 paragraphs, at most 4064.
function(buffer largest divisor out)
  math(EXPR q "${largest} / ${divisor}")
  if(q LESS 375)
    set(${out} 0 PARENT_SCOPE)
    return()
  endif()
  math(EXPR q "(${q} - 375) & 0xFFE0")
  if(q LESS 62)
    set(q 0)
  elseif(q GREATER 4064)
    set(q 4064)
  endif()
  set(${out} ${q} PARENT_SCOPE)
endfunction()
buffer(${after_work} 2 input)
math(EXPR after_input "${after_work} - ${input}")
buffer(${after_input} 1 output)
math(EXPR input_bytes "${input} * 16")
math(EXPR output_bytes "${output} * 16")

# The least block in which extraction still runs: the smallest buffers
# (64 paragraphs each) need 878 paragraphs free behind WorkArea.
math(EXPR least_working "16 + ${code_paragraphs} + (${__stack_top} + 15) / 16 + ${work_paragraphs} + 878")

message("image                ${image_bytes} bytes (code ${__code_bytes}, initialised data ${__data_bytes})")
message("program block        ${program_paragraphs} paragraphs (prefix, code, 64 KB data segment)")
message("least to load        ${load_paragraphs} paragraphs (prefix, image, data and stack)")
message("least to extract     ${least_working} paragraphs (the smallest buffers)")
message("data and stack       ${__stack_top} bytes of the data segment")
message("free part            ${free_paragraphs} paragraphs")
message("WorkArea             ${work_paragraphs} paragraphs, leaving ${after_work}")
message("InputBuffer          ${input_bytes} bytes")
message("OutputBuffer         ${output_bytes} bytes")
