#!/bin/sh
# The test command's work: builds and tests the native program, and the
# Windows, 64-bit ARM and web programs where their tools are installed, each leg
# to its end or its first failing case, then one summary: each leg, passed
# or failed, with its counts of cases and of other checks, each failed case
# with the command that runs it alone, what it left out and why, and what
# it skipped and why. Ends with status 1 if any leg failed.
# sh build.sh test installs what it needs first.
#
# Usage: [EVERY_LEG=1] sh tests/command/legs.sh
# EVERY_LEG=1 runs every leg, and every case of each, to its end.
set -u
cd "$(dirname "$0")/../.." || exit 1
[ $# = 0 ] || {
	echo "usage: sh tests/command/legs.sh" >&2
	exit 2
}
# A leg builds on every processor and runs three entries on each: most
# cases wait for the program, a terminal or Wine, not for a processor.
jobs=$(nproc)
entries=$((3 * jobs))
summary=$(mktemp)
tally=$(mktemp)
# The tests' own temporary folder, which they must leave as empty as they
# found it: whatever is left there is named, and fails the run.
TMPDIR=$(mktemp -d)
export TMPDIR
trap 'rm -rf "$summary" "$tally" "$TMPDIR"' EXIT
status=0

# Builds and tests PRESET, named TITLE in the summary, which counts its
# cases and its other checks (tests/command/summary.py). Within a leg, ctest stops
# at the first entry that fails, an entry that runs many cases at its first
# failing case, and the summary says how many it did not run. Once a leg has
# failed, the legs after it are left out, unless EVERY_LEG=1.
leg() {
	title=$1 preset=$2
	if [ "$status" != 0 ] && [ "${EVERY_LEG:-}" != 1 ]; then
		echo "$title: left out: a leg before it failed (EVERY_LEG=1 runs every leg)" >>"$summary"
		return
	fi
	results=$(pwd)/build/$preset/results
	rm -rf "$results"
	mkdir -p "$results"
	if ! cmake --preset "$preset" || ! cmake --build --preset "$preset" --parallel "$jobs"; then
		echo "$title: FAILED to build" >>"$summary"
		status=1
		return
	fi
	# The report keeps all that a check printed, its rows among it, which
	# CTest cuts at a kilobyte for a check that passed.
	if [ "${EVERY_LEG:-}" = 1 ]; then
		TEST_RESULTS=$results ctest --test-dir "build/$preset" --output-on-failure --no-tests=error \
			--parallel "$entries" --test-output-size-passed 1000000 \
			--output-junit "$results/ctest.xml" || status=1
	else
		TEST_RESULTS=$results GTEST_FAIL_FAST=1 ctest --preset "$preset" --parallel "$entries" \
			--test-output-size-passed 1000000 --output-junit "$results/ctest.xml" || status=1
	fi
	python3 tests/command/summary.py leg "$title" "$preset" "$results" "$tally" >>"$summary" || status=1
}

leg "native ($(uname -m))" dev
command -v qemu-x86_64 >/dev/null || [ "$(uname -m)" != x86_64 ] ||
	echo "    left out: the tests on emulated x86 processors, which need qemu-x86_64 (package qemu-user)" >>"$summary"
if command -v i686-w64-mingw32-g++-win32 >/dev/null && command -v wine >/dev/null; then
	leg "32-bit Windows, under Wine" windows-x86
else
	echo "32-bit Windows: left out: needs i686-w64-mingw32-g++-win32 and wine" \
		"(packages g++-mingw-w64-i686, wine and wine32)" >>"$summary"
fi
if [ "$(uname -m)" = aarch64 ]; then
	: # the native leg is the 64-bit ARM one
elif command -v aarch64-linux-gnu-g++ >/dev/null && command -v qemu-aarch64 >/dev/null; then
	leg "64-bit ARM, under qemu-user" linux-arm64
else
	echo "64-bit ARM: left out: needs aarch64-linux-gnu-g++ and qemu-aarch64" \
		"(packages g++-aarch64-linux-gnu and qemu-user)" >>"$summary"
fi

# The web leg: its tools are not installed by the test command, which they
# would make minutes longer.
if command -v em++ >/dev/null && command -v rsvg-convert >/dev/null; then
	leg "web, under Node and in browsers" web
else
	echo "web: left out: needs em++ (package emscripten) and rsvg-convert (package librsvg2-bin)," \
		"and for its pages chromium and chromium-driver, firefox-esr, webkit2gtk-driver" >>"$summary"
fi

left=$(cd "$TMPDIR" && find . -mindepth 1 -maxdepth 1 | sed 's|^\./||' | sort)
[ -z "$left" ] || {
	echo "$left" | sed "s/^/left in the temporary folder by the tests: /" >>"$summary"
	status=1
}

echo
echo "The tests of sh build.sh test:"
cat "$summary"
python3 tests/command/summary.py total "$tally"
exit $status
