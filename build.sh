#!/bin/sh
# Builds the prime check and runs it (sh build.sh run), builds it and runs its
# tests (sh build.sh test), makes the packages that this machine can build
# with its own compilers, and their checksums, in build/packages with
# package/make.sh (sh build.sh package), or makes the release's packages
# there in a Debian 12 root with package/release.sh (sh build.sh release),
# or checks the house style with tests/command/style.sh (sh build.sh style).
# Each first installs, with apt-get, whatever of the packages it needs is
# missing, and nothing when all is there.
set -eu
cd "$(dirname "$0")"

usage() {
	echo "usage: sh build.sh run | test | package | release | style" >&2
	exit 2
}
[ $# = 1 ] || usage

# One command at a time in a checkout, as they share its build folders: a
# second one waits for the first to end, and run's ends with its program,
# which holds the lock too.
command -v flock >/dev/null || {
	echo "build.sh needs flock (package util-linux)." >&2
	exit 1
}
exec 9<.
flock -n 9 || {
	echo "Another build.sh command is running in this checkout: waiting for it to end."
	flock 9
}

# Each word names a Debian package, or PACKAGE:COMMAND one with a command of
# another name, or none (PACKAGE:), which a system without dpkg and apt-get
# is asked for by its command.
need() {
	if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
		missing=
		for word in "$@"; do
			tool=${word#*:}
			[ -z "$tool" ] || command -v "$tool" >/dev/null || missing="$missing $tool"
		done
		[ -z "$missing" ] || {
			echo "build.sh needs these commands, which are not on PATH:$missing" >&2
			exit 1
		}
		return 0
	fi
	missing=
	for word in "$@"; do
		package=${word%%:*}
		dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
			missing="$missing $package"
	done
	[ -n "$missing" ] || return 0
	as_root=
	if [ "$(id -u)" != 0 ]; then
		as_root=sudo
		command -v sudo >/dev/null || cannot_install
	fi
	# shellcheck disable=SC2086 # the list of packages is split on purpose
	{ $as_root apt-get update && $as_root env DEBIAN_FRONTEND=noninteractive \
		apt-get install -y --no-install-recommends $missing; } || {
		[ -z "$as_root" ] || cannot_install
		exit 1
	}
}

# Whether need can install what is missing: with apt-get, as root or
# through sudo.
can_install() {
	command -v dpkg-query >/dev/null && command -v apt-get >/dev/null &&
		{ [ "$(id -u)" = 0 ] || command -v sudo >/dev/null; }
}

cannot_install() {
	cat >&2 <<MESSAGE
build.sh needs these packages, which are not installed:$missing
It cannot install them without sudo. Install them as root, then run it again:
    su -c 'apt-get install$missing'
MESSAGE
	exit 1
}

case $1 in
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
	build="g++ cmake make ccache libgtest-dev:"
	tools="locales:localedef valgrind python3-pefile:python3 fakeroot desktop-file-utils:desktop-file-validate
		xvfb:Xvfb cwm xterm xdotool python3-gi: gir1.2-glib-2.0:"
	# shellcheck disable=SC2086 # the lists of packages are split on purpose
	{
		# Where nothing can be installed, all that is missing is named at once.
		can_install || need $build $tools
		need $build
	}
	# The native leg builds while the tests' tools install; the leg
	# configures it again, to find what came. The build runs in a session
	# of its own, ended with this command if that is cut short.
	mkdir -p build
	setsid sh -c "cmake --preset dev && cmake --build --preset dev --parallel $(nproc)" \
		>build/early-build.log 2>&1 &
	early=$!
	trap 'kill -TERM "-$early" 2>/dev/null' EXIT
	trap 'exit 129' HUP
	trap 'exit 130' INT
	trap 'exit 143' TERM
	# shellcheck disable=SC2086 # the list of packages is split on purpose
	need $tools
	wait "$early" || :
	trap - EXIT INT HUP TERM
	exec sh tests/command/legs.sh
	;;
package)
	need g++ cmake make fakeroot
	exec sh package/make.sh
	;;
style)
	need git clang-format shellcheck pycodestyle eslint tidy node-js-beautify:css-beautify
	exec sh tests/command/style.sh
	;;
release)
	need debootstrap
	if [ "$(id -u)" = 0 ]; then
		sh package/release.sh
	elif command -v sudo >/dev/null; then
		sudo env ${DEBIAN_MIRROR:+DEBIAN_MIRROR="$DEBIAN_MIRROR"} sh package/release.sh
	else
		echo "The release is made in a Debian root, as root: run it as root, as with" >&2
		echo "    su -c 'sh build.sh release'" >&2
		exit 1
	fi
	;;
*)
	usage
	;;
esac
