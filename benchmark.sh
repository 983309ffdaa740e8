#!/bin/sh
# Times the slowest input, 2147483647, in CPU time: the program against the
# bare loop of integer trial divisions, built by the same compiler with the
# same optimization, and against a loop of double-precision divisions built
# for this machine's processor (-march=native), as fast as its divide unit
# goes. With emscripten installed, the web program against the native
# one: under Node, in processor time less that of its start (the count of
# 1), and in each browser installed, as the page's wall time from Enter to
# the verdict, the least of three. With the MinGW-w64 cross compiler and
# Wine installed, the Windows program too, against the same two loops
# cross-compiled, all under Wine. Prints the best of five runs of each in
# seconds and nanoseconds per trial divisor, then the ratios. Not one of
# the tests.
set -eu
cd "$(dirname "$0")"
# The shell's times and awk's numbers are read with a decimal point.
export LC_ALL=C

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
cache=build/release/CMakeCache.txt
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' "$cache")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/loop.cpp" <<'CPP'
#include <cstdio>
int main()
{
	int number = 0, divisors = 0;
	if (std::scanf("%d", &number) != 1)
		return 1;
#ifdef DOUBLE
	const double dividend = number + 0.5;
	for (int divisor = 2; divisor <= number / 2; divisor++)
		if (int(dividend / divisor) * divisor == number)
			divisors++;
#else
	for (int divisor = 2; divisor <= number / 2; divisor++)
		if (number % divisor == 0)
			divisors++;
#endif
	std::printf("%d\n", divisors);
}
CPP
# shellcheck disable=SC2086 # the flags are split into words on purpose
"$compiler" $flags -o "$tmp/integer" "$tmp/loop.cpp"
# shellcheck disable=SC2086 # as above
"$compiler" $flags -march=native -DDOUBLE -o "$tmp/division" "$tmp/loop.cpp"

divisions=1073741822 # the trial divisors 2 to 1073741823

# Prints the least CPU time, user and system, of five runs in nanoseconds,
# on 2147483647 or on the number given as $number.
best_of_five() {
	best=
	for _ in 1 2 3 4 5; do
		ns=$(sh -c 'echo "$0" | "$@" >/dev/null; times' "${number:-2147483647}" "$@" | awk 'NR == 2 {
			for (i = 1; i <= 2; i++) {
				split($i, m_s, "m")
				t += m_s[1] * 60 + m_s[2]
			}
			printf "%.0f\n", t * 1e9
		}')
		if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then
			best=$ns
		fi
	done
	echo "$best"
}

# Seconds, as the page's timings give them, in nanoseconds.
in_ns() {
	awk -v s="$1" 'BEGIN { printf "%.0f", s * 1e9 }'
}

report() {
	awk -v d=$divisions 'BEGIN {
		for (i = 1; i < ARGC; i += 2) {
			t[i] = ARGV[i + 1]
			printf "%-48s %6.3f s %6.3f ns per trial divisor\n", ARGV[i], t[i] / 1e9, t[i] / d
		}
		for (i = 3; i < ARGC; i += 2)
			printf "%s / %s: %.2f\n", ARGV[1], ARGV[i], t[1] / t[i]
	}' "$@"
}

native=$(best_of_five "build/release/algorytm liczby pierwsze")
report "prime check" "$native" \
	"bare integer loop" "$(best_of_five "$tmp/integer")" \
	"-march=native division loop" "$(best_of_five "$tmp/division")"

if command -v em++ >/dev/null; then
	cmake --preset web-release >/dev/null
	cmake --build --preset web-release >/dev/null
	rm -rf "$tmp/page"
	cmake --install build/web-release --prefix "$tmp/page" >/dev/null
	node=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' build/web-release/CMakeCache.txt)
	run='require(process.argv[1])()'
	count=$(best_of_five "$node" -e "$run" "$tmp/page/program.js")
	start=$(number=1 best_of_five "$node" -e "$run" "$tmp/page/program.js")
	generic=$(best_of_five "$node" -e "$run" "$tmp/page/program-generic.js")
	web=$((count - start))
	echo
	report "web program (Node $("$node" --version), beyond its start)" $web "prime check" "$native"
	report "web program without vectors (Node)" $((generic - start)) "web program" $web
	for browser in chromium firefox webkit; do
		without=
		if seconds=$(python3 tests/cases/web_test.py --time "$browser" "$tmp/page") &&
			without=$(python3 tests/cases/web_test.py --time "$browser" "$tmp/page" --without-vectors); then
			page=$(in_ns "$seconds")
			report "web page ($browser, Enter to verdict)" "$page" "prime check" "$native"
			report "web page without vectors ($browser)" "$(in_ns "$without")" "web page ($browser)" "$page"
		else
			echo "Skipped the page in ${without:-$seconds}"
		fi
	done
else
	echo "Skipped the web program: it needs em++ (package emscripten)."
fi

if ! command -v i686-w64-mingw32-g++-win32 >/dev/null || ! command -v wine >/dev/null; then
	echo "Skipped the Windows program: it needs i686-w64-mingw32-g++-win32 and wine."
	exit 0
fi
cmake --preset windows-x86-release >/dev/null
cmake --build --preset windows-x86-release >/dev/null
# shellcheck disable=SC2086 # as above
i686-w64-mingw32-g++-win32 $flags -msse2 -static -o "$tmp/integer.exe" "$tmp/loop.cpp"
# shellcheck disable=SC2086 # as above
i686-w64-mingw32-g++-win32 $flags -march=native -mfpmath=sse -static -DDOUBLE \
	-o "$tmp/division.exe" "$tmp/loop.cpp"
export WINEPREFIX="$PWD/build/windows-x86-release/wine-prefix" WINEDEBUG=-all
# Debian 13's Wine 10 frees the TMPDIR that it reads, and every Wine process
# then aborts.
unset TMPDIR
# The prefix is made first, and the server then runs throughout, so that no
# run pays for either.
echo 2 | wine "$tmp/division.exe" >/dev/null 2>&1
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k; rm -rf "$tmp"' EXIT
echo
report "prime check (Windows, Wine)" \
	"$(best_of_five wine "build/windows-x86-release/algorytm liczby pierwsze.exe")" \
	"bare integer loop (Windows, Wine)" "$(best_of_five wine "$tmp/integer.exe")" \
	"-march=native division loop (Windows, Wine)" "$(best_of_five wine "$tmp/division.exe")"
