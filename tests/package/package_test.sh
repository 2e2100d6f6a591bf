#!/usr/bin/env bash
# Builds the release preset as a board without GoogleTest would, packages it, unpacks the
# package into a scratch root and runs what it installed; installs with a prefix too. Lints the
# package where lintian is installed.
#   tests/package/package_test.sh SOURCE_DIR
set -euo pipefail

src=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/trackr-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

# The preset as a user runs it: Google Benchmark may be installed, and still only the programs
# are built.
echo "== release build without GoogleTest in $work/build"
(cd "$src" && cmake --preset release -B "$work/build" --no-warn-unused-cli \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null)
cmake --build "$work/build" >/dev/null
built=$(find "$work/build/bin" -mindepth 1 -printf '%f\n' | sort | paste -sd ' ' -)
[[ $built == "callbookd trackr trackr-board trackr-paths" ]] ||
  fail "the release preset built $built, not only callbookd trackr trackr-board trackr-paths"
[[ -z $(find "$work/build" -name 'libtrackr_fakes.a') ]] || fail "the release preset built the test fakes"

echo "== package"
(cd "$work/build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/build/CMakeCache.txt")
deb="$work/build/trackr_${version}_$(dpkg --print-architecture).deb"
[[ -f $deb ]] || fail "no $deb; cpack made: $(ls "$work/build"/*.deb 2>/dev/null)"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libsqlite3* ]] || fail "Depends names no libsqlite3: $depends"

if command -v lintian >/dev/null; then
  echo "== lintian"
  # No error and no warning. Left, as information only (lintian -I): hardening-no-bindnow and
  # hardening-no-fortify-functions, since the hardening flags are the builder's to give
  # (dpkg-buildflags through CXXFLAGS and LDFLAGS), not the project's; binary-has-unneeded-section
  # .comment, which CPack's plain strip keeps.
  lint=$(lintian --fail-on error,warning "$deb" 2>&1) ||
    fail "lintian: $(grep -v '^running with root privileges' <<<"$lint")"
else
  echo "== lintian is not installed: the package is not linted (apt-get install lintian)"
fi

echo "== unpack and check the installed tree"
root="$work/root"
dpkg -x "$deb" "$root"
for file in usr/bin/trackr usr/bin/callbookd usr/bin/trackr-board usr/bin/trackr-paths \
  usr/share/man/man1/trackr.1.gz usr/share/man/man1/trackr-board.1.gz \
  usr/share/man/man1/trackr-paths.1.gz \
  usr/share/man/man8/callbookd.8.gz usr/lib/systemd/user/callbookd.service \
  usr/share/doc/trackr/README.md usr/share/doc/trackr/boards.md \
  usr/share/doc/trackr/copyright usr/share/doc/trackr/changelog.gz \
  usr/share/doc/trackr/examples/callbook.csv \
  usr/share/doc/trackr/examples/board/ECHO.IN usr/share/doc/trackr/examples/board/PARMS.QX \
  usr/share/doc/trackr/examples/board-wrapper/trackr-board.timer \
  usr/share/doc/trackr/examples/board-wrapper/trackr-board.path \
  usr/share/doc/trackr/examples/board-wrapper/trackr-board-log.timer \
  usr/share/doc/trackr/examples/board-wrapper/trackr-paths-report.timer \
  usr/share/doc/trackr/examples/board-wrapper/trackr-paths-share.timer; do
  [[ -f $root/$file ]] || fail "the package holds no $file"
done
# Every library a packaged program links comes from a package that Depends names, whether
# dpkg-shlibdeps wrote the list or the fallback in CMakeLists.txt did (trackr-paths links
# Graphviz's libgvc6 and libcgraph6 once its report draws the graph).
depends_on=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
multiarch=$(g++ -print-multiarch)  # libc.so.6 is in libc6-i386 too, under /lib32
for program in "$root"/usr/bin/*; do
  for soname in $(readelf -d "$program" 2>/dev/null | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    package=$(dpkg -S "*/$soname" 2>/dev/null | grep -m 1 "/$multiarch/$soname\$" | sed 's/[:,].*//') ||
      fail "no installed package holds $soname, which ${program##*/} links"
    grep -qx "$package" <<<"$depends_on" ||
      fail "${program##*/} links $soname from $package, which Depends does not name: $depends"
  done
done
cmp -s "$src/packaging/copyright" "$root/usr/share/doc/trackr/copyright" ||
  fail "the copyright file is not packaging/copyright"
changelog_top=$(gzip -dc "$root/usr/share/doc/trackr/changelog.gz" | head -n 1)
[[ $changelog_top == "trackr ($version) "* ]] ||
  fail "the changelog's latest entry is not version $version: $changelog_top"

# The units and the crontab as their templates with the directory the programs went to.
check_written_for() {
  local installed=$1 bindir=$2 template expected
  for template in callbookd/callbookd.service board/trackr-board.service \
    board/trackr-board-log.service board/trackr-paths-report.service \
    board/trackr-paths-share.service board/crontab.example; do
    case $template in
      callbookd/*) expected=$installed/lib/systemd/user/${template#*/} ;;
      *) expected=$installed/share/doc/trackr/examples/board-wrapper/${template#*/} ;;
    esac
    [[ -f $expected ]] || fail "no $expected"
    sed "s|@unit_bindir@|$bindir|g" "$src/$template.in" | cmp -s - "$expected" ||
      fail "$expected is not $template.in for $bindir"
  done
  grep -qx "ExecStart=$bindir/callbookd serve --db %h/.local/share/trackr/callbook.db" \
    "$installed/lib/systemd/user/callbookd.service" || fail "the unit does not start $bindir/callbookd"
  grep -q "^ExecStart=$bindir/trackr-board --dir " \
    "$installed/share/doc/trackr/examples/board-wrapper/trackr-board.service" ||
    fail "trackr-board.service does not start $bindir/trackr-board"
}
check_written_for "$root/usr" /usr/bin

# The wrapper's units as systemd reads them, with the programs where the package was unpacked.
if command -v systemd-analyze >/dev/null 2>&1; then
  echo "== systemd-analyze verify the wrapper's units"
  units=$work/units
  examples=$root/usr/share/doc/trackr/examples/board-wrapper
  mkdir -p "$units"
  for unit in trackr-board.service trackr-board.timer trackr-board.path \
    trackr-board-log.service trackr-board-log.timer \
    trackr-paths-report.service trackr-paths-report.timer \
    trackr-paths-share.service trackr-paths-share.timer; do
    sed "s|^ExecStart\(Pre\)\{0,1\}=\(-\{0,1\}\)/usr/bin/|ExecStart\1=\2$root/usr/bin/|" "$examples/$unit" >"$units/$unit"
  done
  verified=$(cd "$units" && systemd-analyze verify ./*.service ./*.timer ./*.path 2>&1) ||
    fail "systemd-analyze verify: $verified"
  [[ -z $verified ]] || fail "systemd-analyze verify: $verified"
else
  echo "== systemd-analyze is not installed: the units are not verified"
fi

echo "== manual pages: compressed as Debian wants, rendering without warnings"
for page in man1/trackr.1 man1/trackr-board.1 man1/trackr-paths.1 man8/callbookd.8; do
  installed=$root/usr/share/man/$page.gz
  gzip -9n <"$src/docs/man/${page#*/}" | cmp -s - "$installed" || fail "$page.gz is not gzip -9n of docs/man/${page#*/}"
  warnings=$(gzip -dc "$installed" | groff -man -ww -z 2>&1)
  [[ -z $warnings ]] || fail "$page: $warnings"
done

echo "== the installed programs run"
trackr_version=$("$root/usr/bin/trackr" --version)
[[ $trackr_version == "trackr $version (Trackr   V2.13Ab)" ]] || fail "trackr --version: $trackr_version"
[[ $("$root/usr/bin/callbookd" --version) == "callbookd $version" ]] || fail "callbookd --version"
[[ $("$root/usr/bin/trackr-paths" --version) == "trackr-paths $version" ]] ||
  fail "trackr-paths --version: $("$root/usr/bin/trackr-paths" --version 2>&1)"
parsed=$(printf 'R:241124/0927Z @:GE8PZT.#24.GBR.EU [Lamanva] #:2315 XrLin504a\r\n' |
  "$root/usr/bin/trackr-paths" parse) || fail "trackr-paths parse failed: $parsed"
[[ $parsed == '{"station":"GE8PZT","address":"#24.GBR.EU","stamp":"2024-11-24T09:27:00Z","zone":"Z","number":"2315","bid":"","qth":"Lamanva","software":"XrLin504a","anomalies":[]}' ]] ||
  fail "trackr-paths parse: $parsed"
# The wrapper has Trackr within it: Trackr's version, and a board's export answered.
[[ $("$root/usr/bin/trackr-board" --version) == "trackr-board $version (Trackr   V2.13Ab)" ]] ||
  fail "trackr-board --version: $("$root/usr/bin/trackr-board" --version 2>&1)"
wrapped="$work/wrapped"
mkdir -p "$wrapped/fbb"
cp "$root/usr/share/doc/trackr/examples/board/PARMS.QX" "$wrapped/"
cp "$root/usr/share/doc/trackr/examples/board/ECHO.IN" "$wrapped/fbb/echo.out"
XDG_RUNTIME_DIR=/nonexistent "$root/usr/bin/trackr-board" --dir "$wrapped" \
  --export "$wrapped/fbb/echo.out" --import "$wrapped/fbb/mail.in" </dev/null >/dev/null ||
  fail "trackr-board failed on the example board"
handed=$(grep -c $'^/EX\r$' "$wrapped/fbb/mail.in")
[[ $handed == 5 ]] || fail "$handed replies handed to the import file, not 5"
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
[[ -x $work/prefix/bin/trackr && -f $work/prefix/share/man/man1/trackr.1.gz ]] ||
  fail "cmake --install put no trackr or manual page under the prefix"
check_written_for "$work/prefix" "$work/prefix/bin"

echo "== package test passed"
