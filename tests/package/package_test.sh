#!/usr/bin/env bash
# Builds the release preset as a board without GoogleTest would, packages it, unpacks the
# package into a scratch root and runs what it installed; installs with a prefix too.
#   tests/package/package_test.sh SOURCE_DIR
set -euo pipefail

src=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/trackr-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

echo "== release build without GoogleTest in $work/build"
(cd "$src" && cmake --preset release -B "$work/build" --no-warn-unused-cli \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null)
cmake --build "$work/build" >/dev/null

echo "== package"
(cd "$work/build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/build/CMakeCache.txt")
deb="$work/build/trackr_${version}_$(dpkg --print-architecture).deb"
[[ -f $deb ]] || fail "no $deb; cpack made: $(ls "$work/build"/*.deb 2>/dev/null)"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libsqlite3* ]] || fail "Depends names no libsqlite3: $depends"

echo "== unpack and check the installed tree"
root="$work/root"
dpkg -x "$deb" "$root"
for file in usr/bin/trackr usr/bin/callbookd usr/bin/trackr-board usr/share/man/man1/trackr.1 \
  usr/share/man/man8/callbookd.8 usr/lib/systemd/user/callbookd.service \
  usr/share/doc/trackr/README.md usr/share/doc/trackr/boards.md \
  usr/share/doc/trackr/examples/callbook.csv \
  usr/share/doc/trackr/examples/board/ECHO.IN usr/share/doc/trackr/examples/board/PARMS.QX \
  usr/share/doc/trackr/examples/board-wrapper/trackr-board.timer \
  usr/share/doc/trackr/examples/board-wrapper/crontab.example; do
  [[ -f $root/$file ]] || fail "the package holds no $file"
done
grep -qx 'ExecStart=/usr/bin/callbookd serve --db %h/.local/share/trackr/callbook.db' \
  "$root/usr/lib/systemd/user/callbookd.service" || fail "the unit does not start /usr/bin/callbookd"

echo "== manual pages render without warnings"
for page in usr/share/man/man1/trackr.1 usr/share/man/man8/callbookd.8; do
  warnings=$(groff -man -ww -z "$root/$page" 2>&1)
  [[ -z $warnings ]] || fail "$page: $warnings"
done

echo "== the installed programs run"
[[ $("$root/usr/bin/trackr" --version) == "Trackr   V2.13Ab" ]] || fail "trackr --version"
[[ $("$root/usr/bin/callbookd" --version) == "callbookd $version" ]] || fail "callbookd --version"
board="$work/board"
mkdir "$board"
cp "$root/usr/share/doc/trackr/examples/board/"* "$board/"
(cd "$board" && XDG_RUNTIME_DIR=/nonexistent "$root/usr/bin/trackr" </dev/null >"$work/screen")
[[ ! -e $board/ECHO.IN ]] || fail "the run left ECHO.IN"
replies=$(grep -c $'^/EX\r$' "$board/ECHO.OUT")
[[ $replies == 5 ]] || fail "$replies replies in ECHO.OUT, not 5"
grep -q 'processing ended' "$work/screen" || fail "no end status line"

echo "== cmake --install with a prefix"
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
[[ -x $work/prefix/bin/trackr && -f $work/prefix/share/man/man1/trackr.1 ]] ||
  fail "cmake --install put no trackr or manual page under the prefix"
grep -qx "ExecStart=$work/prefix/bin/callbookd serve --db %h/.local/share/trackr/callbook.db" \
  "$work/prefix/lib/systemd/user/callbookd.service" || fail "the unit does not name the prefix"

echo "== package test passed"
