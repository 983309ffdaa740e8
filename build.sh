#!/bin/sh
# Builds the prime check and runs it (sh build.sh run), builds it and runs its
# tests (sh build.sh test), makes the packages that this machine can build
# with its own compilers, and their checksums, in build/packages with
# package/make.sh (sh build.sh package), or makes the release's packages
# there in a Debian 12 root with package/release.sh (sh build.sh release).
# Each first installs, with apt-get, whatever of the packages it needs is
# missing, and nothing when all is there.
set -eu
cd "$(dirname "$0")"

need() {
	missing=
	for package in "$@"; do
		dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
			missing="$missing $package"
	done
	[ -n "$missing" ] || return 0
	sudo=
	[ "$(id -u)" = 0 ] || sudo=sudo
	$sudo apt-get update
	# shellcheck disable=SC2086 # the list of packages is split on purpose
	$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
}

case "${1:-}" in
run)
	need g++ cmake make
	cmake --preset release >/dev/null
	cmake --build --preset release >/dev/null
	# Laid out as in the Linux package, and run by its launcher.
	staged=$(pwd)/build/release/staged
	rm -rf "$staged"
	cmake --install build/release --prefix "$staged" >/dev/null
	cmake --install build/release --prefix "$staged" --component extras >/dev/null
	exec "$staged/uruchom"
	;;
test)
	need g++ cmake make libgtest-dev locales valgrind python3-pefile fakeroot
	cmake --preset dev
	cmake --build --preset dev --parallel "$(nproc)"
	ctest --preset dev --parallel "$(nproc)"
	command -v qemu-x86_64 >/dev/null ||
		echo "Skipped the tests on emulated processors: they need qemu-x86_64 (package qemu-user)."
	if command -v i686-w64-mingw32-g++-win32 >/dev/null && command -v wine >/dev/null; then
		cmake --preset windows-x86
		cmake --build --preset windows-x86 --parallel "$(nproc)"
		ctest --preset windows-x86
	else
		echo "Skipped the Windows build and its tests: they need i686-w64-mingw32-g++-win32 and wine" \
			"(packages g++-mingw-w64-i686, wine and wine32)."
	fi
	if command -v aarch64-linux-gnu-g++ >/dev/null && command -v qemu-aarch64 >/dev/null; then
		cmake --preset linux-arm64
		cmake --build --preset linux-arm64 --parallel "$(nproc)"
		ctest --preset linux-arm64 --parallel "$(nproc)"
	else
		echo "Skipped the 64-bit ARM build and its tests: they need aarch64-linux-gnu-g++ and" \
			"qemu-aarch64 (packages g++-aarch64-linux-gnu and qemu-user)."
	fi
	;;
package)
	need g++ cmake make fakeroot
	exec sh package/make.sh
	;;
release)
	need debootstrap
	sudo=
	[ "$(id -u)" = 0 ] || sudo=sudo
	exec $sudo env ${DEBIAN_MIRROR:+DEBIAN_MIRROR="$DEBIAN_MIRROR"} sh package/release.sh
	;;
*)
	echo "usage: sh build.sh run | test | package | release" >&2
	exit 2
	;;
esac
