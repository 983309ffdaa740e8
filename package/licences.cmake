# The versions of the runtime that the compiler links into the Windows
# program, for LICENCJE.txt to name: GCC's libraries', by the Debian package
# that holds them where there is one, since Debian's compiler gives its
# version as 12-win32, and the MinGW-w64 runtime's, from its headers.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND dpkg-query -S ${libgcc} OUTPUT_VARIABLE holder ERROR_QUIET)
string(REGEX REPLACE ":.*" "" holder "${holder}")
execute_process(COMMAND dpkg-query -W -f=\${Version} ${holder} OUTPUT_VARIABLE GCC_VERSION ERROR_QUIET)
string(REGEX REPLACE "-.*" "" GCC_VERSION "${GCC_VERSION}")
if(NOT GCC_VERSION)
  set(GCC_VERSION ${CMAKE_CXX_COMPILER_VERSION})
endif()
file(WRITE ${PROJECT_BINARY_DIR}/mingw.h "#include <_mingw.h>\n")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -E -dM ${PROJECT_BINARY_DIR}/mingw.h
  OUTPUT_VARIABLE macros)
foreach(part MAJOR MINOR BUGFIX)
  string(REGEX MATCH "__MINGW64_VERSION_${part} ([0-9]+)" _ "${macros}")
  list(APPEND MINGW_VERSION ${CMAKE_MATCH_1})
endforeach()
list(JOIN MINGW_VERSION . MINGW_VERSION)
