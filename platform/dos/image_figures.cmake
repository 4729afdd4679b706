# Prints the figures of a linked DOS image from its link map: its size, its
# own DOS block, the least memory to start and to extract, and the buffers
# that the driver's sizing rules find when DOS gives the program FREE
# paragraphs (by default 40,557, what DOSBox has free for it).
#   cmake -DIMAGE=build/sfxstub.exe -DMAP=<map> [-DFREE=paragraphs] -P image_figures.cmake
file(SIZE ${IMAGE} image_bytes)
file(STRINGS ${MAP} lines REGEX "^ +0x[0-9a-f]+ +__(code_bytes|data_bytes|stack_top|min_extra) = ")
foreach(line IN LISTS lines)
  string(REGEX MATCH "0x[0-9a-f]+" hex "${line}")
  string(REGEX MATCH "__[a-z_]+" symbol "${line}")
  math(EXPR value "${hex}")
  set(${symbol} ${value})
endforeach()
if(NOT FREE)
  set(FREE 40557)
endif()

math(EXPR code_paragraphs "${__code_bytes} / 16")
# The block keeps the prefix, the code, data and stack, and at least the
# 0x400 paragraphs the driver asks for.
math(EXPR program_paragraphs "16 + ${code_paragraphs} + (${__stack_top} + 15) / 16")
if(program_paragraphs LESS 1024)
  set(program_paragraphs 1024)
endif()
math(EXPR load_paragraphs "16 + (${image_bytes} - 32 + 15) / 16 + ${__min_extra}")
set(work_paragraphs 2514)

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
# Each block allocated, and the free rest behind the program's block, has a
# control paragraph of its own in front.
math(EXPR after_work "${FREE} - ${program_paragraphs} - 1 - ${work_paragraphs} - 1")
buffer(${after_work} 2 input)
math(EXPR after_input "${after_work} - ${input} - 1")
buffer(${after_input} 1 output)
math(EXPR input_bytes "${input} * 16")
math(EXPR output_bytes "${output} * 16")

# The least memory in which extraction runs: the smallest buffers need 878
# paragraphs free behind WorkArea, the largest ones 8,878.
math(EXPR least_working "${program_paragraphs} + 1 + ${work_paragraphs} + 1 + 878")
math(EXPR least_largest "${program_paragraphs} + 1 + ${work_paragraphs} + 1 + 8878")

message("image                ${image_bytes} bytes (code ${__code_bytes}, initialised data ${__data_bytes})")
message("data and stack       ${__stack_top} bytes of the data segment")
message("program block        ${program_paragraphs} paragraphs (prefix, code, data and stack)")
message("least to load        ${load_paragraphs} paragraphs (prefix, image, data and stack)")
message("least to extract     ${least_working} paragraphs (the smallest buffers)")
message("largest buffers from ${least_largest} paragraphs (65,024 bytes each)")
message("WorkArea             ${work_paragraphs} paragraphs")
message("with ${FREE} paragraphs: InputBuffer ${input_bytes} bytes, OutputBuffer ${output_bytes} bytes")
