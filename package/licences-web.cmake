# The versions of what emscripten links into the web program, for
# LICENCJE.txt to name, read off the emscripten that builds it: its own,
# musl's and libc++'s; and musl's copyright notice, whole, as its licence
# asks; then writes LICENCJE.txt with them.
file(STRINGS ${EMSCRIPTEN_ROOT_PATH}/emscripten-version.txt EMSCRIPTEN_VERSION LIMIT_COUNT 1)
string(REPLACE "\"" "" EMSCRIPTEN_VERSION "${EMSCRIPTEN_VERSION}")
file(STRINGS ${EMSCRIPTEN_ROOT_PATH}/system/lib/libc/musl/VERSION MUSL_VERSION LIMIT_COUNT 1)
file(STRINGS ${EMSCRIPTEN_ROOT_PATH}/system/lib/libcxx/include/__config libcxx
  REGEX "^#define _LIBCPP_VERSION [0-9]+$")
string(REGEX REPLACE ".* ([0-9]+)([0-9])([0-9][0-9])$" "\\1.\\2.\\3" LIBCXX_VERSION "${libcxx}")
string(REGEX REPLACE "\\.0([0-9])$" ".\\1" LIBCXX_VERSION "${LIBCXX_VERSION}")
file(READ ${EMSCRIPTEN_ROOT_PATH}/system/lib/libc/musl/COPYRIGHT MUSL_COPYRIGHT)
string(STRIP "${MUSL_COPYRIGHT}" MUSL_COPYRIGHT)
string(REPLACE "\n" "\n    " MUSL_COPYRIGHT "    ${MUSL_COPYRIGHT}")
string(REGEX REPLACE " +\n" "\n" MUSL_COPYRIGHT "${MUSL_COPYRIGHT}")

# The notice's lines, as the template's, end with CRLF.
file(READ ${CMAKE_CURRENT_LIST_DIR}/LICENCJE-web.txt licences)
string(CONFIGURE "${licences}" licences @ONLY)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/LICENCJE.txt CONTENT "${licences}" NEWLINE_STYLE CRLF)
