#!/bin/sh
# The house style, as CI checks it on Debian 12: the C++ sources by
# clang-format (14 there, whose choices another version may not share),
# the shell scripts by shellcheck, the Python scripts by pycodestyle.
# sh build.sh style installs them first.
#
# Usage: sh tests/style.sh
set -eu
cd "$(dirname "$0")/.."
[ $# = 0 ] || {
	echo "usage: sh tests/style.sh" >&2
	exit 2
}
files() {
	git ls-files -z --cached --others --exclude-standard "$@"
}
files '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
files '*.sh' .ci/run package/uruchom | xargs -0 shellcheck
files '*.py' | xargs -0 pycodestyle --max-line-length=110
echo "The style check passed."
