#!/bin/sh
# The package command ends before it builds anything, saying why, when it is
# given a SOURCE_DATE_EPOCH that is not a number or cannot find sha256sum.
#
# Usage: sh package_command.sh SOURCE-DIR WORK-DIR
set -eu
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work/checkout/package" "$work/bin"
cp "$source/build.sh" "$source/CMakeLists.txt" "$work/checkout"
cp "$source/package/make.sh" "$work/checkout/package"
# Every command there is, but sha256sum.
for tool in /usr/bin/* /bin/*; do
	[ "${tool##*/}" = sha256sum ] || [ -e "$work/bin/${tool##*/}" ] || ln -s "$tool" "$work/bin/"
done

failed=0
while IFS='|' read -r what epoch path status message; do
	set +e
	(cd "$work/checkout" && SOURCE_DATE_EPOCH=$epoch PATH=$path sh build.sh package) \
		>"$work/out" 2>"$work/err" </dev/null
	got=$?
	set -e
	if [ "$got" != "$status" ] || ! grep -qF "$message" "$work/err" || [ -e "$work/checkout/build" ]; then
		echo "$what: status $got, not $status; it wrote: $(cat "$work/out" "$work/err")" >&2
		[ ! -e "$work/checkout/build" ] || echo "$what: and it made build/" >&2
		failed=1
	fi
	rm -rf "$work/checkout/build"
done <<CASES
a date|2026-12-20|$PATH|2|SOURCE_DATE_EPOCH must be a number of seconds since 1970, not '2026-12-20'
a fraction|1797724800.5|$PATH|2|not '1797724800.5'
negative|-1|$PATH|2|not '-1'
empty||$PATH|2|not ''
no sha256sum|1797724800|$work/bin|1|need sha256sum (package coreutils)
CASES
exit $failed
