# A cross-compiled program is tested by the same test runner, built for the
# host in a build tree of its own, which starts the program through the
# toolchain's emulator: Wine for the Windows build, qemu-user for ARM, and
# Node for the web build (web.cmake).
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
find_program(EMULATOR ${emulator})
if(NOT EMULATOR)
  message(STATUS "${emulator} not found: the cross-compiled build has no tests")
  return()
endif()
set(program ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:prime>)

include(ExternalProject)
ExternalProject_Add(host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/host
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
    -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
set(runner ${CMAKE_BINARY_DIR}/host/tests/prime_test)
# An entry that runs many cases is named in its report, and with the leg (a
# preset's build folder) in the command it gives for each case that failed.
get_filename_component(leg ${CMAKE_BINARY_DIR} NAME)

if(EMSCRIPTEN)
  include(${CMAKE_CURRENT_LIST_DIR}/web.cmake)
  return()
endif()

if(NOT WIN32)
  # Emulated, each of the largest inputs takes half a minute or more: only
  # the two that show the whole range is tried are kept. Three signals stay on
  # the native leg: qemu-user hands the host's SIGRTMIN and SIGRTMIN+1 to the
  # program as the C library's own two signals below SIGRTMIN, and writes a
  # notice of its own on the terminal when SIGQUIT ends the program. The
  # cases are dealt out to shards, for ctest to run side by side.
  set(left_out LargeInputs/* */EndingSignal.*/SIGRTMIN */EndingSignal.*/SIGRTMIN_1
    */EndingSignal.*/SIGQUIT)
  list(JOIN left_out : left_out)
  # The library that sends the program signals, built for its processor and
  # preloaded by the emulator into the program, not into itself.
  add_library(signal_at MODULE ${CMAKE_CURRENT_LIST_DIR}/harness/signal_at.cpp)
  target_link_libraries(signal_at PRIVATE ${CMAKE_DL_LIBS})
  set(preload --preload QEMU_SET_ENV=LD_PRELOAD=$<TARGET_FILE:signal_at>)
  set(shards 8)
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    set(name ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}-${shard})
    add_test(NAME ${name} COMMAND ${runner} --gtest_filter=-${left_out} ${preload} ${program})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${leg_limit}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard};TEST_ENTRY=${name};TEST_LEG=${leg}")
  endforeach()
  add_test(NAME package COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/cases/package.sh ${CMAKE_BINARY_DIR}
    algorytm-liczby-pierwsze-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}.tar.gz
    ${EMULATOR} ${CMAKE_FIND_ROOT_PATH})
  set_tests_properties(package PROPERTIES TIMEOUT ${leg_limit})
  return()
endif()

find_program(WINEBOOT wineboot)
set(prefix ${CMAKE_BINARY_DIR}/wine-prefix)

# A fresh Wine prefix for every run, made before the first test, so that no
# test pays for making it or sees what it prints.
# Wine is given a runtime folder of its own, as a login session has, so
# that it writes nothing of its own set-up where the program's standard
# error is read.
add_test(NAME wine-prefix
  COMMAND sh -c "rm -rf \"$WINEPREFIX\" \"$XDG_RUNTIME_DIR\" && mkdir -m 700 \"$XDG_RUNTIME_DIR\" &&
    \"$0\" -i && wineserver -w" ${WINEBOOT})
# The cases mostly wait for Wine: they are dealt out to shards, which ctest
# runs side by side, beside the package test.
set(shards 4)
math(EXPR last "${shards} - 1")
set(windows)
foreach(shard RANGE ${last})
  add_test(NAME windows-x86-${shard} COMMAND ${runner} --windows ${program})
  list(APPEND windows windows-x86-${shard})
endforeach()
add_test(NAME package COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/cases/package.sh ${CMAKE_BINARY_DIR}
  algorytm-liczby-pierwsze-${PROJECT_VERSION}-win32.zip ${EMULATOR})
# The licences in the ZIP name all of others' code that went into the
# program, as the linker's map lists it.
add_test(NAME notices COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/cases/notices.sh ${CMAKE_BINARY_DIR}/prime.map
  ${CMAKE_BINARY_DIR}/LICENCJE.txt ${CMAKE_CXX_COMPILER})

# Wine's processes, its server and whatever a case left running in the
# prefix, end with the tests, and so does the server's folder, which Wine
# names after the prefix's device and inode, in /tmp/.wine-UID, or, as
# Debian builds it, in a folder of /tmp whose name the prefix's file
# wineserver holds. Wine runs without TMPDIR, which Debian 13's Wine 10
# reads and then frees as if it had allocated it: every Wine process
# aborts, or faults, as it looks for its server.
add_test(NAME wine-end COMMAND sh -c "wineserver -k 2>/dev/null; wineserver -w
  server=server-$(stat -c '%d %i' \"$WINEPREFIX\" | xargs printf '%x-%x')
  for folder in \"/tmp/$(cat \"$WINEPREFIX/wineserver\" 2>/dev/null)\" \"/tmp/.wine-$(id -u)\"; do
    [ -d \"$folder/$server\" ] || continue
    rm -rf \"$folder/$server\" && rmdir \"$folder\" 2>/dev/null
    [ ! -e \"$folder/$server\" ] || { echo \"Wine's server folder is left: $folder/$server\"; exit 1; }
  done
  :")

set_tests_properties(wine-prefix PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine-end PROPERTIES FIXTURES_CLEANUP wine)
set_tests_properties(${windows} package PROPERTIES FIXTURES_REQUIRED wine)
set_tests_properties(wine-prefix wine-end ${windows} package notices PROPERTIES TIMEOUT ${leg_limit})
set_tests_properties(wine-prefix wine-end ${windows} package PROPERTIES
  ENVIRONMENT "WINEPREFIX=${prefix};XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/wine-runtime;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;DISPLAY="
  ENVIRONMENT_MODIFICATION TMPDIR=unset:)
foreach(shard RANGE ${last})
  set_property(TEST windows-x86-${shard} APPEND PROPERTY ENVIRONMENT GTEST_TOTAL_SHARDS=${shards}
    GTEST_SHARD_INDEX=${shard} TEST_ENTRY=windows-x86-${shard} TEST_LEG=${leg})
endforeach()
