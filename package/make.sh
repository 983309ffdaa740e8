#!/bin/sh
# Makes the packages this machine can build in build/packages, beside the
# record of what made them (BUILDINFO) and the checksums of both
# (SHA256SUMS). They are the same bytes from the same commit and the same
# toolchain, wherever, whenever and by whomever they are made, from a
# checkout or from an archive of it: their time stamp is SOURCE_DATE_EPOCH,
# the caller's, else the release date kept beside the version; times are in
# UTC, modes do not follow the umask, and fakeroot makes root the owner of
# every file whoever packs them. sh build.sh package installs what it needs
# first.
#
# Usage: sh package/make.sh
set -eu
cd "$(dirname "$0")/.."
[ $# = 0 ] || {
	echo "usage: sh package/make.sh" >&2
	exit 2
}

# The files whose bytes or behaviour reached a build's program and package:
# cmake and cpack, with the libraries that write and compress the archives;
# the compiler, what it ran and the headers it read (its depfile); the
# archiver, the resource compiler and strip; the web page's icons' renderer,
# with the libraries that draw and write them; and all that the linker took
# in (its map). The build's own files are left out.
files_used_by() {
	build=build/$1
	cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake)
	rsvg=$(sed -n 's/^RSVG_CONVERT:[A-Z]*=//p' "$build/CMakeCache.txt")
	for tool in "$cxx" $(sed -n 's/^set(CMAKE_\(AR\|RC_COMPILER\) "\(.*\)")$/\2/p' \
		"$build"/CMakeFiles/*/CMake*Compiler.cmake) \
		$(sed -n 's/^CMAKE_\(STRIP\|COMMAND\|CPACK_COMMAND\):[A-Z]*=//p' "$build/CMakeCache.txt") $rsvg; do
		command -v "$tool"
	done
	[ -z "$rsvg" ] || ldd "$rsvg" | sed -n 's/.*\(librsvg\|libcairo\|libpng\|libpixman\)[^ ]*\.so.* => \([^ ]*\) .*/\2/p'
	case $cxx in
	*/em++)
		# emscripten's compiler and linker, its optimizer, and the Node
		# that runs its JavaScript tools, as its configuration names them:
		# Debian's adds LLVM's version to the names of LLVM's tools.
		clang=$(em-config CLANG_ADD_VERSION 2>/dev/null) || clang=
		llvm=$(em-config LLVM_ADD_VERSION 2>/dev/null) || llvm=
		command -v "$(em-config LLVM_ROOT)/clang++${clang:+-$clang}"
		command -v "$(em-config LLVM_ROOT)/wasm-ld${llvm:+-$llvm}"
		command -v "$(em-config BINARYEN_ROOT)/bin/wasm-opt"
		em-config NODE_JS | tr -d "[]'"
		;;
	*)
		for tool in cc1plus collect2 as ld; do
			command -v "$("$cxx" -print-prog-name=$tool)"
		done
		;;
	esac
	ldd "$(command -v cpack)" | sed -n 's/.*\(libarchive\|libz\)\.so.* => \([^ ]*\) .*/\2/p'
	cat "$build"/CMakeFiles/prime.dir/*.d | tr ' ' '\n' | grep '^/' | grep -v "^$(pwd -P)/"
	# GNU ld's map names what it loaded, wasm-ld's each archive it took from.
	sed -n 's/^LOAD \(\/[^ ]*\)$/\1/p; s|^ *- .* \(/[^ (]*\.a\)(.*|\1|p' "$build/prime.map" | sort -u
}

# fakeroot, and the library it preloads, as its script names them.
files_of_fakeroot() {
	fakeroot=$(readlink -f "$(command -v fakeroot)")
	library=$(sed -n 's/^FAKEROOT_LIB=//p' "$fakeroot")
	echo "$fakeroot"
	for dir in $(sed -n 's/^PATHS=//p' "$fakeroot" | tr : ' '); do
		echo "$dir/$library"
	done
}

# The Debian packages that hold the files named on standard input, one to a
# line, each with its version. With /usr merged, dpkg may know a file by its
# path with /usr or without.
packages_holding() {
	# shellcheck disable=SC2016 # dpkg-query's fields
	while read -r file; do
		for file in "$file" "$(readlink -f "$file")"; do
			printf '%s\n' "$file" "${file#/usr}" "/usr$file"
		done
	done | sort -u | xargs -d '\n' dpkg-query -S 2>/dev/null | sed -n 's/^\([^ ,]*\): .*/\1/p' |
		sort -u | xargs dpkg-query -W -f '${binary:Package} (= ${Version})\n'
}

# The commit: a checkout's, or the one that git archive wrote into
# package/commit.
commit=
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
	commit=$(git rev-parse HEAD)
	[ -z "$(git status --porcelain)" ] || commit="$commit, with changes not committed"
elif [ -s package/commit ] && ! grep -q Format package/commit; then
	commit=$(cat package/commit)
fi
[ -n "${SOURCE_DATE_EPOCH+set}" ] ||
	SOURCE_DATE_EPOCH=$(date -u -d "$(sed -n 's/^set(RELEASE_DATE \(.*\))$/\1/p' CMakeLists.txt)" +%s)
case $SOURCE_DATE_EPOCH in
'' | *[!0-9]*)
	echo "SOURCE_DATE_EPOCH must be a number of seconds since 1970, not '$SOURCE_DATE_EPOCH'." >&2
	exit 2
	;;
esac
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
command -v sha256sum >/dev/null || {
	echo "The packages' checksums need sha256sum (package coreutils)." >&2
	exit 1
}

presets="release"
if command -v i686-w64-mingw32-g++-win32 >/dev/null; then
	presets="$presets windows-x86-release"
else
	echo "Skipped the Windows package: it needs i686-w64-mingw32-g++-win32 (package g++-mingw-w64-i686)."
fi
if [ "$(uname -m)" = aarch64 ]; then
	: # the native package is the 64-bit ARM one
elif command -v aarch64-linux-gnu-g++ >/dev/null; then
	presets="$presets linux-arm64-release"
else
	echo "Skipped the 64-bit ARM package: it needs aarch64-linux-gnu-g++" \
		"(package g++-aarch64-linux-gnu)."
fi

if command -v em++ >/dev/null && command -v rsvg-convert >/dev/null; then
	presets="$presets web-release"
else
	echo "Skipped the web package: it needs em++ (package emscripten) and, for its icons," \
		"rsvg-convert (package librsvg2-bin)."
fi

rm -rf build/packages build/inputs build/floors
mkdir -p build/packages
packages=
for preset in $presets; do
	# Built afresh, so that no program linked at another time goes in.
	rm -rf "build/$preset"
	cmake --preset "$preset" >/dev/null
	cmake --build --preset "$preset" >/dev/null
	# The package that cpack is set to make, by its file name and generator.
	config=build/$preset/CPackConfig.cmake
	name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$config")
	case $(sed -n 's/^set(CPACK_GENERATOR "\(.*\)")$/\1/p' "$config") in
	ZIP) package=$name.zip ;;
	*) package=$name.tar.gz ;;
	esac
	if ! fakeroot cpack --config "$config" -B "build/$preset/cpack" >"build/$preset/cpack.log" 2>&1 ||
		! mv "build/$preset/cpack/$package" build/packages/ 2>/dev/null; then
		cat "build/$preset/cpack.log" >&2
		echo "cpack did not make $package." >&2
		exit 1
	fi
	echo "Made build/packages/$package"
	packages="$packages $package"
	# What a Linux program needs, as its package's CZYTAJ.txt says it.
	case $package in
	*.tar.gz)
		floor=$(sh package/floor.sh "build/$preset/algorytm liczby pierwsze")
		echo " $package: glibc ${floor% *}, libstdc++ of GCC ${floor#* }" >>build/floors
		;;
	esac
	files_used_by "$preset" >>build/inputs
done
files_of_fakeroot >>build/inputs

# What made the packages, for anyone who would make the same bytes: the
# commit, the time stamp, and the Debian packages that went into them. Each
# file is written whole or not at all.
if ! {
	[ -z "$commit" ] || echo "Commit: $commit"
	echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH"
	echo "Build-Architecture: $(dpkg --print-architecture)"
	echo "Needs:"
	sed '$!s/$/,/' build/floors
	echo "Installed-Build-Depends:"
	packages_holding <build/inputs | sed 's/^/ /; $!s/$/,/'
} >build/packages/BUILDINFO.part || ! mv build/packages/BUILDINFO.part build/packages/BUILDINFO; then
	rm -f build/packages/BUILDINFO.part
	echo "The record of what made the packages could not be written." >&2
	exit 1
fi
echo "Made build/packages/BUILDINFO"
# shellcheck disable=SC2086 # the list of packages is split on purpose
(cd build/packages && sha256sum $packages BUILDINFO >SHA256SUMS.part && mv SHA256SUMS.part SHA256SUMS) || {
	rm -f build/packages/SHA256SUMS.part
	echo "The checksums could not be written." >&2
	exit 1
}
echo "Made build/packages/SHA256SUMS"
