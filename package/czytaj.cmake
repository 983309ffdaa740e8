# Writes a Linux package's CZYTAJ.txt with the glibc and libstdc++ that its
# program needs, read off the program by floor.sh.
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
configure_file(${IN} ${OUT} @ONLY NEWLINE_STYLE UNIX)
