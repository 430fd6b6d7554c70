# tm_embed_file(<target> FILE <path> SYMBOL <name>)
# Compiles the file into <target> byte for byte as
#   extern const std::uint8_t <name>[];  extern const std::size_t <name>_size;
# The build configures again when the file changes.
function(tm_embed_file target)
  cmake_parse_arguments(E "" "FILE;SYMBOL" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${E_FILE})
  file(READ ${E_FILE} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${E_FILE})
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${E_SYMBOL}.cpp)
  file(CONFIGURE OUTPUT ${cpp} CONTENT
"// Generated from ${shown}; do not edit.
#include <cstddef>
#include <cstdint>
extern const std::uint8_t ${E_SYMBOL}[] = {${bytes}};
extern const std::size_t ${E_SYMBOL}_size = sizeof ${E_SYMBOL};
")
  target_sources(${target} PRIVATE ${cpp})
endfunction()
