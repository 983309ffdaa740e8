cmake_minimum_required(VERSION 3.21)
# Writes the service worker, TEMPLATE, to OUT with the checksum of all the
# page's FILES, by their names and contents, as the last word of its
# release's name: any file changed is a new release.
set(sums "")
foreach(file ${FILES})
  file(SHA256 ${file} sum)
  get_filename_component(name ${file} NAME)
  list(APPEND sums "${name} ${sum}")
endforeach()
list(SORT sums)
string(SHA256 release "${sums}")
file(READ ${TEMPLATE} text)
string(REPLACE "@FILES@" ${release} text "${text}")
file(WRITE ${OUT} "${text}")
