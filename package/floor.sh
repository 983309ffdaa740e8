#!/bin/sh
# Prints the oldest glibc, and the oldest GCC whose libstdc++ and libgcc_s, a
# Linux program runs with, as "2.34 11": of the symbol versions that the
# program needs from each library, the newest, by the release that brought
# it as Debian's symbols files of that library give it. It fails on a
# library other than these, or on a version that no symbols file gives.
#
# Usage: sh package/floor.sh PROGRAM
set -eu
[ $# = 1 ] || {
	echo "usage: sh package/floor.sh PROGRAM" >&2
	exit 2
}
# readelf's headings are read, and the versions compared, as in English.
export LC_ALL=C
if [ ! -f "$1" ] || [ ! -r "$1" ]; then
	echo "floor.sh: $1 is no file that can be read" >&2
	exit 1
fi
needs=$(readelf -V -W "$1") || {
	echo "floor.sh: readelf cannot read $1" >&2
	exit 1
}
releases=$(printf "%s\n" "$needs" | sed -n '/^Version needs section/,/^$/ {
	s/.* File: \([^ ]*\) .*/\1/p
	s/.* Name: \([^ ]*\) .*/ \1/p
}' | awk '
	FILENAME == "-" && /^ / { wanted[library " " $1] = 1; next }
	FILENAME == "-" { library = $0; next }
	/^[^ |*#]/ { library = $1; next }
	/^ / {
		split($1, name, "@")
		if ((library " " name[1]) in wanted && !((library " " name[1]) in release)) {
			version = $2
			sub(/^[0-9]+:/, "", version)
			sub(/-.*/, "", version)
			release[library " " name[1]] = version
		}
	}
	END {
		for (need in wanted) {
			split(need, part, " ")
			if (!(need in release)) {
				print "no symbols file gives the release of " part[2] " of " part[1] >"/dev/stderr"
				exit 1
			}
			if (part[1] == "libc.so.6" || part[1] == "libm.so.6")
				print "glibc " release[need]
			else if (part[1] == "libstdc++.so.6" || part[1] == "libgcc_s.so.1")
				print "gcc " release[need]
			else {
				print "a program of the packages needs only glibc and libstdc++, not " part[1] >"/dev/stderr"
				exit 1
			}
		}
	}' - /var/lib/dpkg/info/*.symbols)
echo "$releases" | sort -k1,1 -k2,2V | awk '
	{ newest[$1] = $2 }
	END {
		if (!("glibc" in newest) || !("gcc" in newest)) {
			print "the program needs no version of glibc or of libstdc++" >"/dev/stderr"
			exit 1
		}
		print newest["glibc"], newest["gcc"]
	}'
