#!/bin/sh
# Times the slowest input, 2147483647, three ways: the program; the bare loop
# of integer trial divisions, built by the same compiler with the same
# optimization; and the program's own loop of double-precision divisions built
# for this machine's processor (-march=native), as fast as its divide unit
# goes. Prints the best of three runs of each in seconds and nanoseconds per
# trial division, then the program's time against the other two. Not one of
# the tests.
set -eu
cd "$(dirname "$0")"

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
"$compiler" $flags -march=native -DDOUBLE -o "$tmp/native" "$tmp/loop.cpp"

divisions=1073741822 # the trial divisors 2 to 1073741823

# Prints the best time of three runs in nanoseconds.
best_of_three() {
	best=
	for _ in 1 2 3; do
		start=$(date +%s%N)
		echo 2147483647 | "$@" >/dev/null
		end=$(date +%s%N)
		ns=$((end - start))
		if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then
			best=$ns
		fi
	done
	echo "$best"
}

program=$(best_of_three "build/release/algorytm liczby pierwsze")
integer=$(best_of_three "$tmp/integer")
native=$(best_of_three "$tmp/native")

awk -v p="$program" -v i="$integer" -v n="$native" -v d=$divisions 'BEGIN {
	line = "%-44s %6.3f s %6.3f ns per trial division\n"
	printf line, "prime check", p / 1e9, p / d
	printf line, "bare integer loop, same flags", i / 1e9, i / d
	printf line, "double-division loop, -march=native", n / 1e9, n / d
	printf "prime check / bare integer loop:   %5.2f\n", p / i
	printf "prime check / -march=native loop:  %5.2f\n", p / n
}'
