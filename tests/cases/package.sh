#!/bin/sh
# Makes a build's package with cpack, as root owns its files whoever makes
# it, checks that it holds what it should and nothing else, unpacks it into
# an empty folder whose path has spaces, &, parentheses and !, and runs the
# program found there, on a prime and on a composite: a Linux program with
# nothing but the libraries it needs, copied into a root of its own, natively
# or under the emulator given, and natively its launcher too, by the test
# runner's cases for it; a Windows program under Wine, alone and through its
# launcher; the web program under Node, the page's own files as they are in
# web/. Nothing of it needs privileges or a namespace of its own.
#
# Usage: sh package.sh BUILD-DIR PACKAGE [EMULATOR [LIBRARY-ROOT]]
#        sh package.sh BUILD-DIR PACKAGE-web.zip NODE
# PACKAGE is the file that cpack must make: a ZIP for Windows or the web, a
# tarball for Linux, named for the version. A Linux program's libraries are
# copied from LIBRARY-ROOT, the system's own by default. A Windows build's
# test runner is in BUILD-DIR/host/tests.
set -eu
# The runner's cases here are this check's own: the test command's summary
# counts it as one check, not them.
unset TEST_RESULTS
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

fakeroot cpack --config "$build/CPackConfig.cmake" -B "$work/made" >"$work/cpack.log" ||
	fail "cpack failed: $(cat "$work/cpack.log")"
made=
for file in "$work/made"/*.zip "$work/made"/*.tar.gz; do
	[ ! -e "$file" ] || made="$made${made:+ }${file##*/}"
done
[ "$made" = "$package" ] || fail "cpack made '$made'"

case $package in
*-web.zip)
	program=program.js
	held="$program
program-generic.js
CZYTAJ.txt
LICENCJE.txt
console.css
console.js
icon-180.png
icon-192.png
icon-512.png
icon-maskable-192.png
icon-maskable-512.png
icon.svg
index.html
manifest.webmanifest
service-worker.js
worker.js"
	;;
*.zip)
	program="algorytm liczby pierwsze.exe"
	held="$program
CZYTAJ.txt
LICENCJE.txt
uruchom.cmd"
	;;
*)
	program="bin/algorytm liczby pierwsze"
	held="$program
CZYTAJ.txt
uruchom
uruchom.desktop"
	;;
esac
# cmake -E tar opens no path beyond ASCII in the C locale: the package's
# own name and a relative path are.
listing=$(cd "$work/made" && cmake -E tar tf "$package" | grep -v '/$' | sort)
expected=$(echo "$held" | sed "s|^|$folder/|" | sort)
[ "$listing" = "$expected" ] || fail "holds
$listing
instead of
$expected"

unpacked="$root/a (b) & c!/$folder"
mkdir -p "${unpacked%/*}"
(cd "${unpacked%/*}" && cmake -E tar xf "../../made/$package")

# Every line of a file ends with CRLF.
crlf() {
	[ "$(grep -c "$(printf '\r')\$" "$1")" = "$(tr -cd '\n' <"$1" | wc -c)" ]
}

# A ZIP's texts are read by Windows' Notepad too: a byte order mark and
# CRLF line ends; and its licences are named.
case $package in
*.zip)
	for text in CZYTAJ.txt LICENCJE.txt; do
		[ "$(head -c 3 "$unpacked/$text" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
			fail "$text has no byte order mark"
		crlf "$unpacked/$text" || fail "$text has line ends other than CRLF"
	done
	grep -q LICENCJE.txt "$unpacked/CZYTAJ.txt" || fail "CZYTAJ.txt does not name LICENCJE.txt"
	;;
esac

case $package in
*-web.zip)
	nl='\n'
	! grep -q 'glibc\|uruchom\.cmd\|uruchom\.desktop\|\./uruchom\|\.exe' "$unpacked/CZYTAJ.txt" ||
		fail "CZYTAJ.txt speaks of another package"
	# The page's own files as they are in web/.
	web=$(dirname "$0")/../../web
	for file in index.html console.css console.js worker.js manifest.webmanifest icon.svg; do
		cmp -s "$unpacked/$file" "$web/$file" || fail "$file differs from web/$file"
	done
	# The service worker is web/'s with its release named by a checksum,
	# and it keeps every file of the folder but itself.
	sw=$unpacked/service-worker.js
	sed "s/^\(var RELEASE = STORE + ' \)[0-9a-f]\{64\}';\$/\1@RELEASE@';/
		s/^var FILES = \['.*'\];\$/var FILES = ['@FILES@'];/" "$sw" | cmp -s - "$web/service-worker.js" ||
		fail "service-worker.js is not web/'s with a checksum for its release and the files' names"
	kept=$(sed -n "s/^var FILES = \['\(.*\)'\];\$/\1/p" "$sw" | sed "s/', '/\n/g" | sort)
	[ "$kept" = "$(echo "$held" | grep -v -x 'service-worker.js' | sort)" ] ||
		fail "service-worker.js keeps $(echo "$kept" | tr '\n' ' ')"
	# Each icon is a PNG of its size, as the manifest names it.
	for icon in 180 192 512 maskable-192 maskable-512; do
		/usr/bin/python3 -c 'import struct, sys
head = open(sys.argv[1], "rb").read(24)
size = int(sys.argv[2].rsplit("-", 1)[-1])
sys.exit(head[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", head[16:24]) != (size, size))' \
			"$unpacked/icon-$icon.png" "$icon" || fail "icon-$icon.png is no PNG of its size"
	done
	# program.js needs of a browser WebAssembly's first version and its
	# vectors, as CZYTAJ.txt says, and at most the sign extensions of
	# integers, which Debian 13's emscripten emits and every browser with
	# the vectors has (Chrome 74, Firefox 62, Safari 14.1): its module, read
	# out of the script, validates with them, and not without the vectors.
	# program-generic.js needs no more than those sign extensions, as
	# CZYTAJ.txt says too.
	for script in program.js program-generic.js; do
		/usr/bin/python3 -c 'import base64, re, sys
script = open(sys.argv[1]).read()
module = re.search("data:application/octet-stream;base64,([A-Za-z0-9+/=]+)", script)
open(sys.argv[2], "wb").write(base64.b64decode(module.group(1)))' "$unpacked/$script" "$work/$script.wasm" ||
			fail "$script holds no WebAssembly module"
	done
	wasm-opt "$work/program.js.wasm" --mvp-features --enable-simd --enable-sign-ext -o /dev/null \
		2>"$work/features" ||
		fail "program.js needs more of WebAssembly than its vectors: $(grep -m 1 error "$work/features")"
	! wasm-opt "$work/program.js.wasm" --mvp-features --enable-sign-ext -o /dev/null 2>/dev/null ||
		fail "program.js uses no WebAssembly vectors"
	wasm-opt "$work/program-generic.js.wasm" --mvp-features --enable-sign-ext -o /dev/null \
		2>"$work/features" ||
		fail "program-generic.js needs more than WebAssembly's first version and the sign" \
			"extensions: $(grep -m 1 error "$work/features")"
	for needs in "  W przeglądarce z wektorami WebAssembly (SIMD), od Chrome albo Edge 91," \
		"  program z wektorami. W starszej, od Chrome albo Edge 85, Firefoksa 79" \
		"  i Safari 14.1 (iOS 14.5), na przykład na iPhonie 6s albo iPadzie Air 2" \
		"In a browser with WebAssembly's vectors (SIMD), from Chrome or Edge 91," \
		"with the vectors runs. In an older one, from Chrome or Edge 85, Firefox 79" \
		"and Safari 14.1 (iOS 14.5), such as an iPhone 6s or an iPad Air 2 on"; do
		grep -qF "$needs" "$unpacked/CZYTAJ.txt" || fail "CZYTAJ.txt has no line '$needs'"
	done
	set -- "$1" -e 'require(process.argv[1])()'
	;;
*.zip)
	nl='\r\n'
	! grep -q 'Linux\|glibc\|\./uruchom' "$unpacked/CZYTAJ.txt" || fail "CZYTAJ.txt speaks of Linux"
	crlf "$unpacked/uruchom.cmd" || fail "uruchom.cmd has line ends other than CRLF"
	[ "$(head -c 1 "$unpacked/uruchom.cmd")" = @ ] || fail "uruchom.cmd begins with more than @"
	/usr/bin/python3 "$(dirname "$0")/pe_check.py" "$unpacked/$program" "$version" ||
		fail "says something else of itself"
	launcher=$unpacked/uruchom.cmd
	;;
*)
	nl='\n'
	! grep -q "$(printf '\r')" "$unpacked/CZYTAJ.txt" || fail "CZYTAJ.txt has carriage returns"
	! grep -q 'Windows\|LICENCJE\|uruchom\.cmd\|\.exe' "$unpacked/CZYTAJ.txt" ||
		fail "CZYTAJ.txt speaks of Windows"
	modes=$(LC_ALL=C tar -tvzf "$work/made/$package" |
		sed -n 's|^\([^ ]*\) \([^ ]*\) .*/\(uruchom\(\.desktop\)*\)$|\1 \2 \3|p')
	[ "$modes" = "-rwxr-xr-x root/root uruchom
-rwxr-xr-x root/root uruchom.desktop" ] || fail "holds its launchers as '$modes'"
	# The desktop entry, as file managers read it: valid, in UTF-8, and tied
	# to no folder of this machine's.
	entry=$unpacked/uruchom.desktop
	LC_ALL=C desktop-file-validate "$entry" >"$work/validate.log" 2>&1 ||
		fail "uruchom.desktop is not valid: $(cat "$work/validate.log")"
	iconv -f UTF-8 -t UTF-8 "$entry" >/dev/null 2>&1 || fail "uruchom.desktop is not UTF-8"
	absolute=$(grep -v '^#' "$entry" | grep -n '\(^\|[ ="'"'"'<>]\)/' || true)
	[ -z "$absolute" ] || fail "uruchom.desktop names an absolute path: $absolute"
	# The launcher, natively, on a pseudo-terminal, with no luit to fall back
	# on, and with the library that holds the program as it gives the
	# terminal back (SIGNAL_AT_LIBRARY).
	if [ $# = 0 ]; then
		[ -f "${SIGNAL_AT_LIBRARY:-}" ] || fail "SIGNAL_AT_LIBRARY names no library"
		mkdir "$work/bin"
		for bin in /usr/bin /bin; do
			find "$work/bin" -mindepth 1 -printf '%f\n' >"$work/linked"
			find "$bin" -mindepth 1 -maxdepth 1 ! -name luit -printf '%f\n' |
				grep -vxF -f "$work/linked" | sed "s|^|$bin/|" | xargs -r -d '\n' ln -s -t "$work/bin"
		done
		# In four shards side by side, as the cases mostly wait for the
		# terminal; each shard in a folder of its own.
		for shard in 0 1 2 3; do
			mkdir "$work/launcher-$shard"
			(
				cd "$work/launcher-$shard" &&
					PATH=$work/bin GTEST_TOTAL_SHARDS=4 GTEST_SHARD_INDEX=$shard \
						"$build/tests/prime_test" --gtest_brief=1 --gtest_filter='*Launcher*:*/SignalToTheJob.*' \
						--preload "LD_PRELOAD=$SIGNAL_AT_LIBRARY" --launcher "$unpacked/uruchom"
				echo $? >"$work/launcher-$shard.status"
			) >"$work/launcher-$shard.log" 2>&1 &
		done
		wait
		for shard in 0 1 2 3; do
			[ "$(cat "$work/launcher-$shard.status")" = 0 ] ||
				fail "uruchom, shard $shard of 4: $(cat "$work/launcher-$shard.log")"
		done
	fi
	elf=$(LC_ALL=C readelf -h -l -d -V -W "$unpacked/$program") || fail "$program is no ELF file"
	echo "$elf" | grep -q 'Type: *DYN' || fail "$program is not position-independent"
	interpreter=$(echo "$elf" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
	[ -n "$interpreter" ] || fail "$program is linked statically"
	# The system's libraries, no others, and no newer versions of them than
	# those that its CZYTAJ.txt states.
	for library in $(echo "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)]$/\1/p'); do
		case $library in
		libc.so.6 | libm.so.6 | libstdc++.so.6 | libgcc_s.so.1) ;;
		*) fail "$program needs $library" ;;
		esac
	done
	floor=$(sh "$(dirname "$0")/../../package/floor.sh" "$unpacked/$program") ||
		fail "$program needs what floor.sh cannot tell"
	glibc=${floor% *} gcc=${floor#* }
	# glibc names each version of its interface for the release that brought
	# it, so the newest of those the program needs is its floor; and no
	# version of libstdc++ it needs may be newer than the GCC stated.
	newest() {
		echo "$elf" | sed -n "s/.* Name: $1\([0-9.]*\) .*/\1/p" | sort -V | tail -n 1
	}
	libc=$(newest GLIBC_)
	[ "$libc" = "$glibc" ] || fail "$program needs GLIBC_$libc, but floor.sh gives glibc $glibc"
	libstdcxx=$(newest GLIBCXX_)
	brought=$(sed -n "s/^ GLIBCXX_$libstdcxx@GLIBCXX_$libstdcxx \([0-9.]*\).*/\1/p" \
		/var/lib/dpkg/info/libstdc++6*.symbols | head -n 1)
	[ -n "$brought" ] || fail "no symbols file gives the release of GLIBCXX_$libstdcxx"
	[ "$(printf '%s\n' "$brought" "$gcc" | sort -V | tail -n 1)" = "$gcc" ] ||
		fail "$program needs GLIBCXX_$libstdcxx, of GCC $brought, but floor.sh gives GCC $gcc"
	for needs in "  Potrzebuje glibc $glibc lub nowszej i libstdc++ z GCC $gcc lub nowszego." \
		"It needs glibc $glibc or later and the libstdc++ of GCC $gcc or later."; do
		grep -qxF "$needs" "$unpacked/CZYTAJ.txt" || fail "CZYTAJ.txt has no line '$needs'"
	done
	# The root holds the program's interpreter and the libraries that the
	# interpreter loads for it, copied from the system, or from the library
	# root of the emulator given; nothing else. Natively the interpreter in
	# the root loads the program with the root's folders as its only library
	# path and records what it loads, which must all come from the root: a
	# library it finds only on the system fails the run. Under an emulator
	# the root is the library path, where the system has no such libraries.
	sysroot=${2:-}
	[ $# = 0 ] || set -- "$1" -L "$sysroot"
	libraries=$("$@" "$sysroot$interpreter" --list "$unpacked/$program") ||
		fail "$interpreter cannot load what $program needs: $libraries"
	path=
	for file in "$interpreter" $(echo "$libraries" | sed -n 's|^[[:space:]]*[^/[:space:]][^ ]* => \(/[^ ]*\) .*|\1|p'); do
		mkdir -p "$root${file%/*}"
		cp -L "$sysroot$file" "$root$file"
		[ "$file" = "$interpreter" ] || case :$path: in
		*":$root${file%/*}:"*) ;;
		*) path=$path${path:+:}$root${file%/*} ;;
		esac
	done
	if [ $# = 0 ]; then
		recorded=$work/loaded
		set -- env LD_DEBUG=libs LD_DEBUG_OUTPUT="$recorded" "$root$interpreter" --inhibit-cache \
			--library-path "$path"
	else
		set -- "$1" -L "$root"
	fi
	unset QEMU_LD_PREFIX
	;;
esac

# Runs the launcher, as the command after FOLDER and DECOY starts it, in
# FOLDER, beside a DECOY that writes a file if it runs.
launch() {
	folder=$1 decoy=$2
	shift 2
	[ -z "$decoy" ] || printf '@echo %s ran>"%%~dp0ran"\r\n' "$decoy" >"$folder/$decoy"
	before=$(ls -A "$folder")
	how="$*, in $folder${decoy:+ beside $decoy},"
	(cd "$folder" && echo "$number" | "$@" >"$work/out" 2>"$work/err") ||
		fail "$how ended with status $? on $number: $(cat "$work/err")"
	cmp -s "$work/out" "$work/expected" || fail "$how wrote $(od -c "$work/out") for $number"
	[ ! -s "$work/err" ] || fail "$how wrote to standard error: $(cat "$work/err")"
	[ "$(ls -A "$folder")" = "$before" ] || fail "$how left $(ls -A "$folder")"
	[ -z "$decoy" ] || rm "$folder/$decoy"
}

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
	if [ -n "${recorded:-}" ]; then
		loads=$(cat "$recorded".* 2>/dev/null | sed -n 's/.*\(trying file=\|calling init: \)//p')
		rm -f "$recorded".*
		[ -n "$loads" ] || fail "$interpreter recorded nothing of what it loaded"
		outside=$(echo "$loads" | inside="$root/" awk 'index($0, ENVIRON["inside"]) != 1')
		[ -z "$outside" ] || fail "$program loaded from outside its root: $outside"
	fi
	[ -n "${launcher:-}" ] || continue
	# Started from another working folder, from its own folder under the
	# delayed expansion that takes a ! out of the path, and beside a
	# chcp.bat or a chcp.cmd that must not run, the launcher adds nothing to
	# what the program writes, and leaves no file behind.
	launch "$here" "" "$@" "$launcher"
	launch "$unpacked" "" "$@" cmd /v:on /c uruchom.cmd
	launch "$here" chcp.bat "$@" "$launcher"
	launch "$here" chcp.cmd "$@" "$launcher"
done

# Alone, as Explorer starts it from inside the ZIP, the launcher says how to
# unpack the ZIP, waits for a key so that the message can be read, and ends
# with status 1.
if [ -n "${launcher:-}" ]; then
	mkdir "$work/alone"
	cp "$launcher" "$work/alone/"
	mkfifo "$work/key"
	(
		set +e
		cd "$here" && "$@" "$work/alone/uruchom.cmd" <"$work/key" >"$work/out" 2>&1
		echo $? >"$work/status"
	) &
	exec 3>"$work/key"
	message='Nie znaleziono programu "algorytm liczby pierwsze.exe" obok uruchom.cmd.
Najpierw rozpakuj archiwum ZIP (w Eksploratorze: "Wyodrebnij wszystkie"),
a potem uruchom uruchom.cmd z rozpakowanego folderu.

"algorytm liczby pierwsze.exe" is not beside uruchom.cmd. Unpack the ZIP
first (in Explorer: "Extract All"), then start uruchom.cmd from the
unpacked folder.'
	ended() { [ -s "$work/status" ]; }
	spoke() { ended || tr -d '\r' <"$work/out" | grep -q 'unpacked folder\.$'; }
	# Asks every tenth of a second, for 10 s at most, whether it has come.
	within_10s() {
		waited=0
		until "$1"; do
			[ $waited -lt 100 ] || return 1
			sleep 0.1
			waited=$((waited + 1))
		done
	}
	within_10s spoke || fail "uruchom.cmd alone wrote in 10 s: $(od -c "$work/out")"
	sleep 1
	! ended || fail "uruchom.cmd alone ended before a key, with status $(cat "$work/status")"
	printf x >&3
	within_10s ended || fail "uruchom.cmd alone did not end within 10 s of a key"
	exec 3>&-
	wait
	[ "$(cat "$work/status")" = 1 ] || fail "uruchom.cmd alone ended with status $(cat "$work/status")"
	[ "$(tr -d '\r' <"$work/out" | head -n 7)" = "$message" ] ||
		fail "uruchom.cmd alone wrote $(cat "$work/out")"
	[ -z "$(ls -A "$here")" ] || fail "uruchom.cmd alone left $(ls -A "$here")"
fi

# On Wine's console, called by a script in code page 852, as on a Polish
# Windows, the launcher runs the dialogue, one key ends it, and the caller's
# console is in 852 again. Wine's console draws the bytes by its own locale,
# not by the code page that the launcher chooses, so the letters themselves
# are not checked. The caller's chcp writes to a file, with the console still
# its own.
if [ -n "${launcher:-}" ]; then
	mkdir "$work/caller"
	# The launcher's path is relative to the caller's, whose own path cmd
	# knows whatever its letters: the file is read in code page 852.
	printf '@chcp 852 >nul\r\n@call "%%~dp0..\\root\\%s\\uruchom.cmd"\r\n@chcp >"%%~dp0after"\r\n' \
		"$(echo "${unpacked#"$root/"}" | tr / '\134')" >"$work/caller/caller.cmd"
	(cd "$here" && "$build/host/tests/prime_test" --gtest_brief=1 \
		--gtest_filter=WineConsole.* --windows "$@" "$work/caller/caller.cmd") >"$work/console" 2>&1 ||
		fail "uruchom.cmd on the console: $(cat "$work/console")"
	[ -z "$(ls -A "$here")" ] || fail "uruchom.cmd on the console left $(ls -A "$here")"
	after=$(tr -d '\r' 2>&1 <"$work/caller/after") || fail "the caller's chcp wrote nothing: $after"
	[ "${after##*: }" = 852 ] || fail "uruchom.cmd left its caller's console with '$after'"
fi
echo "$package: holds $held, each as it should be, and runs on a prime and a composite"
