#!/bin/sh
# What build.sh says before it builds anything: of extra words, of a
# SOURCE_DATE_EPOCH that is not a number, of a missing sha256sum, of
# packages it cannot install for want of sudo, and, where there is no dpkg
# or apt-get, of missing commands; and that a second command in a checkout
# waits for the first and says so.
#
# Usage: sh build_command.sh SOURCE-DIR WORK-DIR
set -eu
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work/checkout/package"
cp "$source/build.sh" "$source/CMakeLists.txt" "$work/checkout"
cp "$source/package/make.sh" "$work/checkout/package"

# A folder of every command there is, but those named after it, linked by
# a few calls of ln, not one for each.
tools_but() {
	folder=$work/$1
	shift
	mkdir "$folder"
	printf '%s\n' "$@" >"$work/left-out"
	for bin in /usr/bin /bin; do
		find "$folder" -mindepth 1 -printf '%f\n' >"$work/linked"
		find "$bin" -mindepth 1 -maxdepth 1 -printf '%f\n' | grep -vxF -f "$work/left-out" |
			grep -vxF -f "$work/linked" | sed "s|^|$bin/|" | xargs -r -d '\n' ln -s -t "$folder"
	done
}
tools_but no-sha256sum sha256sum
# An ordinary user, without sudo, whose Debian lacks every package.
tools_but no-sudo sudo id dpkg-query
printf '#!/bin/sh\necho 1000\n' >"$work/no-sudo/id"
printf '#!/bin/sh\nexit 1\n' >"$work/no-sudo/dpkg-query"
chmod +x "$work/no-sudo/id" "$work/no-sudo/dpkg-query"
tools_but no-dpkg dpkg-query apt-get
tools_but no-dpkg-nor-cmake dpkg-query apt-get cmake

failed=0
while IFS='|' read -r what words epoch path status message; do
	set +e
	# shellcheck disable=SC2086 # the words are split on purpose
	(cd "$work/checkout" && SOURCE_DATE_EPOCH=$epoch PATH=$path sh build.sh $words) \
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
an extra word|package extra|1797724800|$PATH|2|usage: sh build.sh run | test | package | release | style
no word||1797724800|$PATH|2|usage: sh build.sh
a date|package|2026-12-20|$PATH|2|SOURCE_DATE_EPOCH must be a number of seconds since 1970, not '2026-12-20'
a fraction|package|1797724800.5|$PATH|2|not '1797724800.5'
negative|package|-1|$PATH|2|not '-1'
empty|package||$PATH|2|not ''
no sha256sum|package|1797724800|$work/no-sha256sum|1|need sha256sum (package coreutils)
no sudo|package|1797724800|$work/no-sudo|1|    su -c 'apt-get install g++ cmake make fakeroot'
no sudo, all the tests need at once|test|1797724800|$work/no-sudo|1|    su -c 'apt-get install g++ cmake make ccache libgtest-dev locales valgrind python3-pefile fakeroot desktop-file-utils xvfb cwm xterm xdotool python3-gi gir1.2-glib-2.0'
no dpkg nor cmake|package|1797724800|$work/no-dpkg-nor-cmake|1|build.sh needs these commands, which are not on PATH: cmake
no dpkg, all there|package|x|$work/no-dpkg|2|not 'x'
CASES

# With another command holding the checkout, it says so and waits; once the
# checkout is free, it goes on.
exec 8<"$work/checkout"
flock 8
(
	set +e
	cd "$work/checkout" && SOURCE_DATE_EPOCH=x sh build.sh package >"$work/out" 2>"$work/err" </dev/null
	echo $? >"$work/status"
) 8<&- &
waited=0
until grep -q "Another build.sh command is running in this checkout: waiting for it to end." "$work/out"; do
	[ $waited -lt 100 ] || {
		echo "while the checkout is held: it did not say that it waits: $(cat "$work/out" "$work/err")" >&2
		exit 1
	}
	sleep 0.1
	waited=$((waited + 1))
done
sleep 0.5
[ ! -s "$work/status" ] || {
	echo "while the checkout is held: it ended, with status $(cat "$work/status")" >&2
	exit 1
}
exec 8<&-
wait
if [ "$(cat "$work/status")" != 2 ] || ! grep -qF "not 'x'" "$work/err"; then
	echo "once the checkout is free: status $(cat "$work/status"), not 2: $(cat "$work/err")" >&2
	failed=1
fi
exit $failed
