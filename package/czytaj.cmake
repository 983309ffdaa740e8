# Writes a package's CZYTAJ.txt to OUT: the text for users, with the section
# on its own PLATFORM (windows, linux or web) from CZYTAJ-PLATFORM.txt, whose
# Polish part comes before its line "---" and whose English part after. A
# Linux package's says which glibc and libstdc++ its program needs, read off
# the PROGRAM by floor.sh as it is packed.
if(PLATFORM STREQUAL "linux")
  execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/floor.sh ${PROGRAM}
    OUTPUT_VARIABLE floor RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "floor.sh could not read what ${PROGRAM} needs")
  endif()
  separate_arguments(floor)
  list(GET floor 0 glibc)
  list(GET floor 1 gcc)
  set(NEEDS_PL "Potrzebuje glibc ${glibc} lub nowszej i libstdc++ z GCC ${gcc} lub nowszego.")
  set(NEEDS_EN "It needs glibc ${glibc} or later and the libstdc++ of GCC ${gcc} or later.")
endif()
file(READ ${CMAKE_CURRENT_LIST_DIR}/CZYTAJ.txt text)
file(READ ${CMAKE_CURRENT_LIST_DIR}/CZYTAJ-${PLATFORM}.txt section)
string(FIND "${section}" "\n---\n" split)
string(SUBSTRING "${section}" 0 ${split} polish)
math(EXPR split "${split} + 5")
string(SUBSTRING "${section}" ${split} -1 english)
string(STRIP "${english}" english)
string(REPLACE "@SECTION_PL@" "${polish}" text "${text}")
string(REPLACE "@SECTION_EN@" "${english}" text "${text}")
file(CONFIGURE OUTPUT ${OUT} CONTENT "${text}" @ONLY NEWLINE_STYLE ${NEWLINES})
