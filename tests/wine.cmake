# The Windows build, cross-compiled, is tested under Wine by the same test
# runner, built for the host in a build tree of its own.
find_program(WINE wine)
find_program(WINEBOOT wineboot)
if(NOT WINE OR NOT WINEBOOT)
  message(STATUS "Wine not found: the Windows build has no tests")
  return()
endif()

include(ExternalProject)
ExternalProject_Add(host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/host
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

set(prefix ${CMAKE_BINARY_DIR}/wine-prefix)

# A fresh Wine prefix for every run, made before the first test, so that no
# test pays for making it or sees what it prints.
add_test(NAME wine-prefix
  COMMAND sh -c "rm -rf \"$WINEPREFIX\" && \"$0\" -i && wineserver -w" ${WINEBOOT})
add_test(NAME windows-x86
  COMMAND ${CMAKE_BINARY_DIR}/host/tests/prime_test --windows ${WINE} $<TARGET_FILE:prime>)

set_tests_properties(wine-prefix PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(windows-x86 PROPERTIES FIXTURES_REQUIRED wine)
set_tests_properties(wine-prefix windows-x86 PROPERTIES
  RUN_SERIAL ON
  ENVIRONMENT "WINEPREFIX=${prefix};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;DISPLAY=")
