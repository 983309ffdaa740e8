#!/bin/sh
# Times the slowest input, 2147483647, against a bare loop of the same trial
# divisions built by the same compiler with the same optimization, and prints
# seconds and nanoseconds per trial division for each. Not one of the tests.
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
	int n = 0, count = 0;
	if (std::scanf("%d", &n) != 1)
		return 1;
	for (int d = 2; d <= n / 2; d++)
		if (n % d == 0)
			count++;
	std::printf("%d\n", count);
}
CPP
# shellcheck disable=SC2086
"$compiler" $flags -o "$tmp/loop" "$tmp/loop.cpp"

divisions=1073741822 # the trial divisors 2 to 1073741823

time_it() {
	label=$1
	shift
	start=$(date +%s%N)
	echo 2147483647 | "$@" >/dev/null
	end=$(date +%s%N)
	awk -v label="$label" -v ns=$((end - start)) -v n=$divisions \
		'BEGIN { printf "%-20s %7.3f s %7.3f ns per trial division\n", label, ns / 1e9, ns / n }'
}

time_it "prime check" "build/release/algorytm liczby pierwsze"
time_it "bare loop" "$tmp/loop"
