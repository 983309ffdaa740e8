#!/bin/sh
# Makes a build's package with cpack, checks that it holds the program and the
# text for users and nothing else, unpacks it into an empty folder and runs
# the program found there, through the emulator if one is given, on a prime
# and on a composite.
#
# Usage: sh package.sh BUILD-DIR PACKAGE PROGRAM TEXT [EMULATOR...]
# PACKAGE is the file that cpack must make, PROGRAM and TEXT the paths of the
# program and of the text inside the package's folder. A ZIP is the Windows
# package: its program ends its lines with CRLF, and so does its text, which
# begins with a byte order mark.
set -eu
build=$1 package=$2 program=$3 text=$4
shift 4
folder=${package%.zip}
folder=${folder%.tar.gz}
work=$build/package-test
rm -rf "$work"
mkdir -p "$work/unpacked"

fail() {
	echo "$package: $*" >&2
	exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$work/made" >"$work/cpack.log" ||
	fail "cpack failed: $(cat "$work/cpack.log")"
made=
for file in "$work/made"/*.zip "$work/made"/*.tar.gz; do
	[ ! -e "$file" ] || made="$made${made:+ }${file##*/}"
done
[ "$made" = "$package" ] || fail "cpack made '$made'"

listing=$(cmake -E tar tf "$work/made/$package" | grep -v '/$' | sort)
expected=$(printf '%s\n' "$folder/$program" "$folder/$text" | sort)
[ "$listing" = "$expected" ] || fail "holds
$listing
instead of
$expected"

(cd "$work/unpacked" && cmake -E tar xf "../made/$package")
unpacked=$work/unpacked/$folder

case $package in
*.zip)
	nl='\r\n'
	[ "$(head -c 3 "$unpacked/$text" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
		fail "$text has no byte order mark"
	[ "$(tr -cd '\n' <"$unpacked/$text" | wc -c)" = "$(tr -cd '\r' <"$unpacked/$text" | wc -c)" ] ||
		fail "$text has line ends other than CRLF"
	;;
*)
	nl='\n'
	! grep -q "$(printf '\r')" "$unpacked/$text" || fail "$text has carriage returns"
	;;
esac

# The program's Windows-1250 bytes, in octal: e-ogonek, l-stroke, a-ogonek.
prompt="podaj liczb\352 ca\263kowit\271$nl"
for run in "17 17jest liczb\271 pierwsz\271" \
	"2147483646 2147483646nie jest liczb\271 pierwsz\271"; do
	number=${run%% *}
	# The output goes to a file: a pipe could be held open by Wine's server.
	echo "$number" | "$@" "$unpacked/$program" >"$work/out" 2>"$work/err" ||
		fail "$program ended with status $? on $number"
	# shellcheck disable=SC2059 # the format holds the expected bytes
	printf "$prompt${run#* }$nl" >"$work/expected"
	cmp -s "$work/out" "$work/expected" ||
		fail "$program wrote $(od -c "$work/out") for $number"
	[ ! -s "$work/err" ] || fail "$program wrote to standard error: $(cat "$work/err")"
done
echo "$package: holds $program and $text, which runs on a prime and a composite"
