#!/bin/sh
# Makes the release: its four packages, with BUILDINFO and SHA256SUMS, in
# build/packages, the same bytes on any Debian host. They are made by
# package/make.sh in a Debian 12 root of the release's own, whose compilers
# are those that the release is built with whatever the host has: the
# minimal base of bookworm from Debian's archive, made by package/root.sh,
# and in it the current versions of the compilers, CMake, make and fakeroot.
# The root is kept for the next release, and made afresh when it is
# missing. The Linux programs must need no more than glibc 2.34 and the
# libstdc++ of GCC 11, as the release promises; else nothing is made.
# Needs root, debootstrap and Debian's package archive, or the mirror that
# DEBIAN_MIRROR names.
#
# Usage: sh package/release.sh
set -eu
cd "$(dirname "$0")/.."
[ $# = 0 ] || {
	echo "usage: sh package/release.sh" >&2
	exit 2
}
root=/var/cache/algorytm-liczby-pierwsze/debian-12
tools="g++ cmake make fakeroot g++-mingw-w64-i686 g++-aarch64-linux-gnu emscripten librsvg2-bin"

fail() {
	echo "$*" >&2
	exit 1
}

# Run as root through sudo, git must still read the user's checkout.
git() {
	command git -c safe.directory="$(pwd -P)" "$@"
}

# One release at a time is made in the root: another waits for it.
mkdir -p "${root%/*}"
exec 9>"$root.lock"
flock -n 9 || {
	echo "Another release is being made in $root: waiting for it to end."
	flock 9
}

rm -rf build/packages
[ -d build ] || made_build=yes
mkdir -p build
sh package/root.sh bookworm "$root" true

# The sources as they are, but for what builds make, and with the commit
# that a checkout has written where an archive has it.
rm -rf "$root/src"
mkdir "$root/src"
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
	git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - |
		tar -xf - -C "$root/src"
	commit=$(git rev-parse HEAD)
	[ -z "$(git status --porcelain)" ] || commit="$commit, with changes not committed"
	echo "$commit" >"$root/src/package/commit"
else
	tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$root/src"
fi

# shellcheck disable=SC2016 # expanded in the root
sh package/root.sh bookworm "$root" sh -c '
	set -e
	dpkg-query -W $0 >/dev/null 2>&1 || {
		apt-get update
		DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $0
	}
	cd /src
	sh package/make.sh' "$tools" ||
	fail "The release could not be made in the Debian 12 root $root."

made=$root/src/build/packages
[ "$(grep -c '\.\(zip\|tar\.gz\)$' "$made/SHA256SUMS")" = 4 ] ||
	fail "The Debian 12 root made $(ls "$made") instead of the release's four packages."
floors=$(sed -n 's/^ .*: glibc \([^,]*\), libstdc++ of GCC \([^,]*\),\{0,1\}$/\1:\2/p' "$made/BUILDINFO")
[ "$(echo "$floors" | wc -w)" = 2 ] || fail "BUILDINFO does not say what the two Linux programs need."
for floor in $floors; do
	glibc=${floor%:*} gcc=${floor#*:}
	if [ "$(printf '%s\n' "$glibc" 2.34 | sort -V | tail -n 1)" != 2.34 ] ||
		[ "$(printf '%s\n' "$gcc" 11 | sort -V | tail -n 1)" != 11 ]; then
		fail "A Linux program of the release needs glibc $glibc and the libstdc++ of GCC $gcc."
	fi
done
cp -R "$made" build/packages
# Through sudo, what is made is the user's.
if [ -n "${SUDO_UID:-}" ]; then
	chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" build/packages
	[ -z "${made_build:-}" ] || chown "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" build
fi
echo "Made the release in build/packages:"
cat build/packages/SHA256SUMS
