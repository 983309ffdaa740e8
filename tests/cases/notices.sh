#!/bin/sh
# The licences that a package carries name every part of others' code that
# the linker took into the program: each archive it took members from and
# each object file it loaded from outside the build, with the versions
# that the compiler has: for the Windows program the MinGW-w64 runtime's and
# GCC's major version, for the web program emscripten's.
#
# Usage: sh notices.sh LINKER-MAP LICENCES COMPILER
set -eu
map=$1 licences=$2 compiler=$3
[ -s "$map" ] || {
	echo "$map: no linker map" >&2
	exit 1
}
text=$(tr -d '\r' <"$licences")
failed=0
unnamed() {
	echo "$licences does not name $1" >&2
	failed=1
}

# Members are listed as archive(member), by GNU ld at the start of a line,
# which no line of the memory map after them is, and whose heading is in
# the language of the build, by wasm-ld after a row's addresses; loaded
# files as LOAD lines. The build's own files have relative paths.
for file in $(sed -n 's|^[[:space:]]*\(/[^ (]*\)(.*|\1|p; s|^ *- .* \(/[^ (]*\.a\)(.*|\1|p' "$map" |
	sort -u) $(sed -n 's|^LOAD \(/.*\.o\)$|\1|p' "$map"); do
	echo "$text" | grep -q "\(^\|[ ,]\)${file##*/}[ ,.]" || unnamed "${file##*/}, from $file"
done

case ${compiler##*/} in
em++*)
	version=$("$compiler" -dumpversion)
	echo "$text" | grep -q "^1\. Emscripten, version $version\$" || unnamed "emscripten $version"
	exit $failed
	;;
esac

macros=$(echo '#include <_mingw.h>' | "$compiler" -E -dM -x c++ -)
macro() {
	echo "$macros" | sed -n "s/^#define $1 //p"
}
mingw=$(macro __MINGW64_VERSION_MAJOR).$(macro __MINGW64_VERSION_MINOR).$(macro __MINGW64_VERSION_BUGFIX)
echo "$text" | grep -q "MinGW-w64 runtime, version $mingw\$" || unnamed "MinGW-w64 $mingw"
gcc=$(macro __GNUC__)
echo "$text" | grep -q "libgcc, version $gcc\." || unnamed "GCC $gcc"
exit $failed
