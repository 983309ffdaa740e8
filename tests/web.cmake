# The web build's tests. The dialogue's tables run under Node, which runs
# the program's script with its process's own standard streams, on the test
# runner built for the host; the terminal's cases are the other legs'. The
# page runs in each browser installed (web_test.py), from its package
# unpacked, opened from the file and from a server; the package's licences
# name what the linker took in.
# They run on both programs, with the vectors (web-node-N) and without
# (web-node-generic-N).
set(tables Verdicts/*:LargeInputs/*:Reading/*:NoNumber/*:Lengths/*:Stepped/*:Streams*)
set(shards 4)
math(EXPR last "${shards} - 1")
set(node)
foreach(target prime prime_generic)
  set(name web-node)
  if(target STREQUAL prime_generic)
    set(name web-node-generic)
  endif()
  foreach(shard RANGE ${last})
    add_test(NAME ${name}-${shard} COMMAND ${runner} --gtest_filter=${tables}
      ${EMULATOR} -e "require(process.argv[1])()" $<TARGET_FILE:${target}>)
    set_tests_properties(${name}-${shard} PROPERTIES TIMEOUT ${leg_limit}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard};TEST_ENTRY=${name}-${shard};TEST_LEG=${leg}")
    list(APPEND node ${name}-${shard})
  endforeach()
endforeach()
# The times that show the whole range tried, with the engine's first
# compiler alone: the faster one comes in the middle of a count, at a time
# of its own, and would stretch a short count's time more than a long
# one's.
add_test(NAME web-node-sizes COMMAND ${runner} --gtest_filter=Sizes.* ${EMULATOR} --liftoff-only
  -e "require(process.argv[1])()" $<TARGET_FILE:prime>)
set_tests_properties(web-node-sizes PROPERTIES TIMEOUT ${leg_limit}
  ENVIRONMENT "TEST_ENTRY=web-node-sizes;TEST_LEG=${leg}")

# The package, checked and run under Node; and for the browsers' cases a
# copy of its own, made first and unpacked, so that they start beside the
# package test, not after it; the package test's own cpack waits for this
# one, as in tests/CMakeLists.txt.
add_test(NAME package COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/cases/package.sh ${CMAKE_BINARY_DIR}
  algorytm-liczby-pierwsze-${PROJECT_VERSION}-web.zip ${EMULATOR})
set_tests_properties(package PROPERTIES FIXTURES_REQUIRED page TIMEOUT ${leg_limit})
set(unpacked ${CMAKE_BINARY_DIR}/web-page)
add_test(NAME web-page COMMAND sh -c "rm -rf \"$0\" && fakeroot cpack --config \"$1\" -B \"$0\" >/dev/null &&
  cd \"$0\" && cmake -E tar xf \"$2\"" ${unpacked} ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  algorytm-liczby-pierwsze-${PROJECT_VERSION}-web.zip)
set_tests_properties(web-page PROPERTIES FIXTURES_SETUP page TIMEOUT ${case_limit})
foreach(browser chromium firefox webkit)
  add_test(NAME web-${browser} COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/cases/web_test.py
    ${browser} ${unpacked}/algorytm-liczby-pierwsze-${PROJECT_VERSION}-web)
  set_tests_properties(web-${browser} PROPERTIES FIXTURES_REQUIRED page SKIP_RETURN_CODE 77
    TIMEOUT ${leg_limit} COST 1000 ENVIRONMENT "TEST_ENTRY=web-${browser};TEST_LEG=${leg}")
endforeach()

# What Orca says of the page, step by step, in Firefox and Chromium: one
# Orca at a time, as it runs once for a user, and with nothing else
# running, as Orca may leave out what a page says while it loads on a
# busy machine.
foreach(browser firefox chromium)
  add_test(NAME web-orca-${browser} COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/cases/orca_test.py
    ${browser} ${unpacked}/algorytm-liczby-pierwsze-${PROJECT_VERSION}-web)
  set_tests_properties(web-orca-${browser} PROPERTIES FIXTURES_REQUIRED page SKIP_RETURN_CODE 77
    RUN_SERIAL ON TIMEOUT ${case_limit} ENVIRONMENT "TEST_ENTRY=web-orca-${browser};TEST_LEG=${leg}")
endforeach()

# Node warns on standard error, at each start, of a NODE_EXTRA_CA_CERTS that
# names no file, as where a machine sets it for all its tools and lacks
# ca-certificates: the program makes no connection, and its standard
# error must hold only its own words.
set_tests_properties(${node} web-node-sizes package PROPERTIES
  ENVIRONMENT_MODIFICATION NODE_EXTRA_CA_CERTS=unset:)

# The licences name all that the linker took into each program.
set(notices sh ${CMAKE_CURRENT_LIST_DIR}/cases/notices.sh)
add_test(NAME notices COMMAND ${notices} ${CMAKE_BINARY_DIR}/prime.map
  ${CMAKE_BINARY_DIR}/LICENCJE.txt ${CMAKE_CXX_COMPILER})
add_test(NAME notices-generic COMMAND ${notices} ${CMAKE_BINARY_DIR}/generic/prime.map
  ${CMAKE_BINARY_DIR}/LICENCJE.txt ${CMAKE_CXX_COMPILER})
set_tests_properties(notices notices-generic PROPERTIES TIMEOUT ${case_limit})
