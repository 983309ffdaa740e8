cmake_minimum_required(VERSION 3.21)
# Writes the service worker, TEMPLATE, to OUT with the names of the page's
# FILES, and the checksum of their names and contents, and of TEMPLATE's, as
# the last word of its release's name: any file changed, the worker too, is
# a new release.
file(SHA256 ${TEMPLATE} sum)
set(sums "service-worker.js ${sum}")
set(names "")
foreach(file ${FILES})
  file(SHA256 ${file} sum)
  get_filename_component(name ${file} NAME)
  list(APPEND sums "${name} ${sum}")
  list(APPEND names ${name})
endforeach()
list(SORT sums)
string(SHA256 release "${sums}")
list(JOIN names "', '" names)
file(READ ${TEMPLATE} text)
string(REPLACE "@RELEASE@" ${release} text "${text}")
string(REPLACE "@FILES@" "${names}" text "${text}")
file(WRITE ${OUT} "${text}")
