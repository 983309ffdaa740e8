#!/bin/sh
# Runs a command in a Debian root of its own: the minimal base of SUITE from
# Debian's archive, or from the mirror that DEBIAN_MIRROR names, made with
# debootstrap where ROOT holds none yet and kept there for the next run. The
# command sees the host's devices and a /proc of its own, mounted in a mount
# namespace that ends with it, so that nothing stays mounted on the host
# whichever way it ends. Needs root.
#
# Usage: sh package/root.sh SUITE ROOT COMMAND...
set -eu
[ $# -ge 3 ] || {
	echo "usage: sh package/root.sh SUITE ROOT COMMAND..." >&2
	exit 2
}
suite=$1 root=$2
shift 2
# Whatever the caller's umask, what is made in the root is as Debian makes it.
umask 022
[ "$(id -u)" = 0 ] || {
	echo "A Debian root is made and entered as root: run this as root or through sudo." >&2
	exit 1
}
for tool in debootstrap unshare chroot; do
	command -v $tool >/dev/null || {
		echo "A Debian root needs $tool (packages debootstrap and util-linux)." >&2
		exit 1
	}
done

# Made aside and moved into place once whole, so that a root cut short is
# never taken for one made.
if [ ! -x "$root/usr/bin/apt-get" ]; then
	[ ! -e "$root" ] || {
		echo "$root is there, but holds no Debian root." >&2
		exit 1
	}
	rm -rf "$root.part"
	mkdir -p "${root%/*}"
	if ! debootstrap --variant=minbase "$suite" "$root.part" ${DEBIAN_MIRROR:+"$DEBIAN_MIRROR"} \
		>"$root.log" 2>&1; then
		cat "$root.log" >&2
		echo "debootstrap could not make a Debian $suite root in $root.part." >&2
		exit 1
	fi
	# Testing's Release file may be older than the date it is valid until
	# says, and apt would refuse it.
	[ "$suite" != testing ] ||
		echo 'Acquire::Check-Valid-Until "false";' >"$root.part/etc/apt/apt.conf.d/99valid-until"
	mv "$root.part" "$root"
fi

# Inside another root, where / is no mount point, the mounts cannot be made
# private, and need not be: that root's own namespace is already.
propagation=private
unshare --mount --propagation private true 2>/dev/null || propagation=unchanged
# shellcheck disable=SC2016 # expanded by the shell in the namespace
exec unshare --mount --propagation $propagation sh -c '
	root=$1
	shift
	mount -t proc proc "$root/proc"
	mount --rbind /dev "$root/dev"
	exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
		LANG=C.UTF-8 ${CI+CI=$CI} "$@"' sh "$root" "$@"
