#!/bin/sh
# The house style, as CI checks it on Debian 12: the C++ sources by
# clang-format (14 there, whose choices another version may not share),
# the shell scripts by shellcheck, the Python scripts by pycodestyle, the
# page's JavaScript by eslint, its HTML by tidy and its CSS by css-beautify
# (node-js-beautify), which must leave it as it is. Every checker runs, and
# the last line names each that failed. In a clone it checks the files that
# git tracks or would; elsewhere, as in the release's archive, every file
# of the tree but those of build/.
# sh build.sh style installs them first.
#
# Usage: sh tests/command/style.sh
set -eu
cd "$(dirname "$0")/../.."
[ $# = 0 ] || {
	echo "usage: sh tests/command/style.sh" >&2
	exit 2
}
# The files that the patterns name: a pattern with a / is a path from the
# top, one without it a name in any folder. Each ends with a NUL.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
	files() {
		git ls-files -z --cached --others --exclude-standard "$@"
	}
else
	files() {
		first=1
		for pattern do
			[ "$first" = 1 ] && set -- && first=0
			case $pattern in
			*/*) set -- "$@" -o -path "./$pattern" ;;
			*) set -- "$@" -o -name "$pattern" ;;
			esac
		done
		shift
		find . -path ./build -prune -o -type f \( "$@" \) -print0 | sed -z 's|^\./||'
	}
fi
# Debian's Node tools find their modules there, whatever Node runs them.
NODE_PATH=/usr/share/nodejs
export NODE_PATH
config=tests/command

cxx() {
	files '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
}
scripts() {
	files '*.sh' .ci/run package/uruchom | xargs -0 shellcheck
}
python() {
	files '*.py' | xargs -0 pycodestyle --max-line-length=110
}
javascript() {
	files '*.js' | xargs -0 eslint --no-eslintrc -c "$config/eslint.json" -f unix
}
# tidy 5.6 takes the attributes that HTML added since for a browser's own.
html() {
	files '*.html' | xargs -0 -n 1 tidy -q -e --warn-proprietary-attributes no
}
# The differences shown are what css-beautify would write.
css() {
	# shellcheck disable=SC2016 # the inner shell expands its own arguments
	files '*.css' | xargs -0 -n 1 sh -c 'css-beautify --config "$0" "$1" | diff -u "$1" -' \
		"$config/css-beautify.json"
}

failed=
for check in "cxx:clang-format (C++)" "scripts:shellcheck (shell scripts)" \
	"python:pycodestyle (Python)" "javascript:eslint (JavaScript)" "html:tidy (HTML)" \
	"css:css-beautify (CSS)"; do
	"${check%%:*}" || failed="$failed${failed:+, }${check#*:}"
done
if [ -n "$failed" ]; then
	echo "The style check failed: $failed." >&2
	exit 1
fi
echo "The style check passed."
