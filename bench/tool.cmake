# cmake --build <dir> --target bench_tool_many_files: 10,000 small files
# through sfxtool and through zip/unzip in the same run.
add_custom_target(bench_tool_many_files
  COMMAND bash ${PROJECT_SOURCE_DIR}/bench/tool_many_files.sh ${PROJECT_BINARY_DIR}
  DEPENDS sfxtool sfxstub
  USES_TERMINAL VERBATIM)
