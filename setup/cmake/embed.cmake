# tm_embed_blob(<target> NAME <c identifier> FILE <path> [SUM_FILES <paths>...] [DEPENDS <deps>...])
# Adds to <target> a source defining `setup::Blob setup_blob_<NAME>()`: the
# file's bytes in read-only data (assembler .incbin, no copy in memory), its
# SHA-256 and the summed size of SUM_FILES, all taken at build time.
function(tm_embed_blob target)
  cmake_parse_arguments(B "" "NAME;FILE" "SUM_FILES;DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/blob_${B_NAME}.cpp)
  string(REPLACE ";" "|" sum "${B_SUM_FILES}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DNAME=${B_NAME} -DFILE=${B_FILE} "-DSUM_FILES=${sum}" -DOUT=${out}
            -P ${PROJECT_SOURCE_DIR}/setup/cmake/embed_blob.cmake
    DEPENDS ${B_FILE} ${B_SUM_FILES} ${B_DEPENDS} ${PROJECT_SOURCE_DIR}/setup/cmake/embed_blob.cmake
    COMMENT "Embedding ${B_FILE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# tm_stripped_copy(<output> <input target>): the target's program without its
# symbols and debug data, as it ships.
function(tm_stripped_copy output input_target)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_STRIP} --strip-all -o ${output} $<TARGET_FILE:${input_target}>
    DEPENDS ${input_target}
    COMMENT "Stripping ${input_target}"
    VERBATIM)
endfunction()
