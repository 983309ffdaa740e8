#!/bin/sh
# The house style, as CI checks it on Debian 12: the C++ sources by
# clang-format (14 there, whose choices another version may not share),
# the shell scripts by shellcheck, the Python scripts by pycodestyle, the
# page's JavaScript by eslint, its HTML by tidy and its CSS by css-beautify
# (node-js-beautify), which must leave it as it is.
# sh build.sh style installs them first.
#
# Usage: sh tests/command/style.sh
set -eu
cd "$(dirname "$0")/../.."
[ $# = 0 ] || {
	echo "usage: sh tests/command/style.sh" >&2
	exit 2
}
files() {
	git ls-files -z --cached --others --exclude-standard "$@"
}
# Debian's Node tools find their modules there, whatever Node runs them.
NODE_PATH=/usr/share/nodejs
export NODE_PATH
config=tests/command
files '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
files '*.sh' .ci/run package/uruchom | xargs -0 shellcheck
files '*.py' | xargs -0 pycodestyle --max-line-length=110
files '*.js' | xargs -0 eslint --no-eslintrc -c "$config/eslint.json" -f unix
# tidy 5.6 takes the attributes that HTML added since for a browser's own.
files '*.html' | xargs -0 -n 1 tidy -q -e --warn-proprietary-attributes no
# The differences shown are what css-beautify would write.
# shellcheck disable=SC2016 # the inner shell expands its own arguments
files '*.css' | xargs -0 -n 1 sh -c 'css-beautify --config "$0" "$1" | diff -u "$1" -' \
	"$config/css-beautify.json"
echo "The style check passed."
