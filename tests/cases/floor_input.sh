#!/bin/sh
# floor.sh ends with a message of its own, and no floor, when it is given no
# program it can read.
#
# Usage: sh floor_input.sh SOURCE-DIR
set -eu
source=$1
failed=0
while IFS='|' read -r what program status message; do
	set +e
	out=$(sh "$source/package/floor.sh" "$program" 2>&1)
	got=$?
	set -e
	if [ "$got" != "$status" ] || ! echo "$out" | grep -qF "$message"; then
		echo "$what: status $got, not $status; it wrote: $out" >&2
		failed=1
	fi
done <<CASES
a missing file|$source/no such program|1|floor.sh: $source/no such program is no file that can be read
a folder|$source|1|is no file that can be read
a file that is no program|$source/README.md|1|floor.sh: readelf cannot read $source/README.md
CASES
exit $failed
