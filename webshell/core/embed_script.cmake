# Script mode (cmake -P): writes a source defining webshell::bridge_script()
# as the text of the page's bridge script, so the program injects the very
# file the page suites inject.
file(READ "${FILE}" text)
string(FIND "${text}" ")TMJS\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${FILE} holds the literal's end marker )TMJS\"")
endif()
file(WRITE "${OUT}.tmp" "// Generated from webshell/core/page_bridge.js; do not edit.
#include \"webshell/core/bridge.h\"

std::string_view webshell::bridge_script() {
  return R\"TMJS(${text})TMJS\";
}
")
file(RENAME "${OUT}.tmp" "${OUT}")
