#!/bin/sh
# Makes a build's package with cpack, checks that it holds what it should and
# nothing else, unpacks it into an empty folder whose path has spaces, & and
# parentheses, and runs the program found there, on a prime and on a
# composite: a Linux program in an empty root, alone or under the emulator
# given, with no library path; a Windows program under Wine, alone and through
# its launcher.
#
# Usage: sh package.sh BUILD-DIR PACKAGE [EMULATOR]
# PACKAGE is the file that cpack must make: a ZIP for Windows, a tarball for
# Linux, named for the version. A Windows build's test runner is in
# BUILD-DIR/host/tests.
set -eu
build=$1 package=$2
shift 2
folder=${package%.zip}
folder=${folder%.tar.gz}
version=${folder#algorytm-liczby-pierwsze-}
version=${version%%-*}
work=$build/package-test
rm -rf "$work"
mkdir -p "$work/root" "$work/here"
root=$(cd "$work/root" && pwd)
here=$(cd "$work/here" && pwd)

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

case $package in
*.zip)
	program="algorytm liczby pierwsze.exe"
	held="$program
CZYTAJ.txt
uruchom.cmd"
	;;
*)
	program="bin/algorytm liczby pierwsze"
	held="$program
CZYTAJ.txt"
	;;
esac
listing=$(cmake -E tar tf "$work/made/$package" | grep -v '/$' | sort)
expected=$(echo "$held" | sed "s|^|$folder/|" | sort)
[ "$listing" = "$expected" ] || fail "holds
$listing
instead of
$expected"

unpacked="$root/a (b) & c/$folder"
mkdir -p "${unpacked%/*}"
(cd "${unpacked%/*}" && cmake -E tar xf "$work/made/$package")

# Every line of a file ends with CRLF.
crlf() {
	[ "$(grep -c "$(printf '\r')\$" "$1")" = "$(tr -cd '\n' <"$1" | wc -c)" ]
}

case $package in
*.zip)
	nl='\r\n'
	[ "$(head -c 3 "$unpacked/CZYTAJ.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
		fail "CZYTAJ.txt has no byte order mark"
	crlf "$unpacked/CZYTAJ.txt" || fail "CZYTAJ.txt has line ends other than CRLF"
	crlf "$unpacked/uruchom.cmd" || fail "uruchom.cmd has line ends other than CRLF"
	[ "$(head -c 1 "$unpacked/uruchom.cmd")" = @ ] || fail "uruchom.cmd begins with more than @"
	/usr/bin/python3 "$(dirname "$0")/pe_check.py" "$unpacked/$program" "$version" ||
		fail "says something else of itself"
	launcher=$unpacked/uruchom.cmd
	;;
*)
	nl='\n'
	! grep -q "$(printf '\r')" "$unpacked/CZYTAJ.txt" || fail "CZYTAJ.txt has carriage returns"
	elf=$(readelf -h -l -d "$unpacked/$program") || fail "$program is no ELF file"
	echo "$elf" | grep -q 'Type: *DYN' || fail "$program is not position-independent"
	! echo "$elf" | grep -q 'INTERP\|(NEEDED)' ||
		fail "$program needs an interpreter or a shared library: $(echo "$elf" | grep 'interpreter\|NEEDED')"
	# Nothing but the unpacked folder is in the root: the program needs
	# nothing of the system. Under an emulator it runs on the host's root,
	# with no library path.
	if [ $# = 0 ]; then
		unpacked=${unpacked#"$root"}
		set -- chroot "$root"
		[ "$(id -u)" = 0 ] || set -- unshare --map-root-user "$@"
	fi
	unset QEMU_LD_PREFIX
	;;
esac

# The program's Windows-1250 bytes, in octal: e-ogonek, l-stroke, a-ogonek.
prompt="podaj liczb\352 ca\263kowit\271$nl"
for run in "17 17jest liczb\271 pierwsz\271" \
	"2147483646 2147483646nie jest liczb\271 pierwsz\271"; do
	number=${run%% *}
	# shellcheck disable=SC2059 # the format holds the expected bytes
	printf "$prompt${run#* }$nl" >"$work/expected"
	# The output goes to a file: a pipe could be held open by Wine's server.
	echo "$number" | "$@" "$unpacked/$program" >"$work/out" 2>"$work/err" ||
		fail "$program ended with status $? on $number: $(cat "$work/err")"
	cmp -s "$work/out" "$work/expected" ||
		fail "$program wrote $(od -c "$work/out") for $number"
	[ ! -s "$work/err" ] || fail "$program wrote to standard error: $(cat "$work/err")"
	[ -n "${launcher:-}" ] || continue
	# From another working folder, the launcher adds nothing to what the
	# program writes, and leaves no file behind.
	(cd "$here" && echo "$number" | "$@" "$launcher" >"$work/out" 2>"$work/err") ||
		fail "uruchom.cmd ended with status $? on $number: $(cat "$work/err")"
	cmp -s "$work/out" "$work/expected" ||
		fail "uruchom.cmd wrote $(od -c "$work/out") for $number"
	[ ! -s "$work/err" ] || fail "uruchom.cmd wrote to standard error: $(cat "$work/err")"
	[ -z "$(ls -A "$here")" ] || fail "uruchom.cmd left $(ls -A "$here")"
done

# On Wine's console, started by the launcher, the dialogue runs and one key
# ends it. Wine's console draws the bytes by its own locale, not by the code
# page that the launcher chooses, so the letters themselves are not checked.
if [ -n "${launcher:-}" ]; then
	(cd "$here" && "$build/host/tests/prime_test" --gtest_brief=1 \
		--gtest_filter=WineConsole.* --windows "$@" "$launcher") >"$work/console" 2>&1 ||
		fail "uruchom.cmd on the console: $(cat "$work/console")"
	[ -z "$(ls -A "$here")" ] || fail "uruchom.cmd on the console left $(ls -A "$here")"
fi
echo "$package: holds $held, each as it should be, and runs on a prime and a composite"
