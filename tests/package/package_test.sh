#!/usr/bin/env bash
# The Debian package, end to end.
#
#   package_test.sh SOURCE_DIR SITE_SERVER CMAKE CPACK GENERATOR CC CXX VERSION
#
# The start address is fixed at build time, so the package under test comes
# from a small build of its own, configured for the example site as served
# on a free loopback port, without the tests (BUILD_TESTING=OFF, GoogleTest
# and Google Benchmark not even looked for). The package is built with
# cpack, its contents and control fields are checked, lintian checks it
# where it is installed (any error or warning fails), it is unpacked with
# dpkg-deb -x (nothing is installed on the machine), and the unpacked
# program crawls the site:
# without www/ (every save refused, nothing created), with www/ (the link
# file and its mode), once more (appended, not truncated), and with the
# server gone (the fetch failure on standard error, status 1).
set -euo pipefail

if (($# != 8)); then
  echo "usage: $0 SOURCE_DIR SITE_SERVER CMAKE CPACK GENERATOR CC CXX VERSION" >&2
  exit 2
fi
src=$1 site_server=$2 cmake=$3 cpack=$4 generator=$5 cc=$6 cxx=$7 version=$8

work=$(mktemp -d "${TMPDIR:-/tmp}/crawler-package-test-XXXXXX")
server_pid=
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
step() { echo "package_test: $*"; }

# Runs a command with a time bound, its output kept in $work/LOG.log, shown
# only when it fails.
run_logged() {
  local log=$1 limit=$2
  shift 2
  if ! timeout "$limit" "$@" > "$work/$log.log" 2>&1; then
    echo "FAIL: $* (log follows)"
    tail -n 60 "$work/$log.log"
    exit 1
  fi
}

# --- the example site, on a port chosen now ---------------------------------
"$site_server" "$src/examples/site" 0 > "$work/server.out" 2> "$work/server.err" &
server_pid=$!
for _ in $(seq 200); do
  [[ -s "$work/server.out" ]] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    cat "$work/server.err"
    echo "FAIL: site-server ended before printing its origin"
    exit 1
  fi
  sleep 0.05
done
start_url=$(head -n 1 "$work/server.out")
if [[ ! "$start_url" =~ ^http://127\.0\.0\.1:[0-9]+/$ ]]; then
  echo "FAIL: site-server printed no origin (got '$start_url')"
  exit 1
fi
origin=${start_url%/}
port=${origin##*:}
step "site at $start_url"

# --- a build of the crawler for that address, and its package ---------------
step "configuring $work/b"
run_logged configure 600 "$cmake" -S "$src" -B "$work/b" -G "$generator" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCRAWLER_START_URL="$start_url" -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
step "building everything (no tests)"
run_logged build 1500 "$cmake" --build "$work/b" --config Release
step "cpack -G DEB"
run_logged cpack 600 "$cpack" -G DEB -C Release --config "$work/b/CPackConfig.cmake" -B "$work/pkg"

shopt -s nullglob
debs=("$work"/pkg/*.deb)
shopt -u nullglob
if ((${#debs[@]} != 1)); then
  echo "FAIL: expected one .deb in $work/pkg, found ${#debs[@]}"
  ls -la "$work/pkg"
  exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[[ "$(basename "$deb")" == "crawler_${version}_${arch}.deb" ]] ||
  fail "package file name is $(basename "$deb"), expected crawler_${version}_${arch}.deb"

# --- control fields ---------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == crawler ]] || fail "Package field is '$(field Package)'"
[[ "$(field Version)" == "$version" ]] || fail "Version field is '$(field Version)', expected $version"
[[ "$(field Architecture)" == "$arch" ]] || fail "Architecture field is '$(field Architecture)'"
[[ -n "$(field Maintainer)" ]] || fail "no Maintainer field"
[[ -n "$(field Description)" ]] || fail "no Description field"
depends=$(field Depends)
step "Depends: $depends"
for lib in libssl3 zlib1g libnghttp2-14 libidn2-0; do
  re="(^|[ ,])$lib([ ,(]|\$)"
  [[ "$depends" =~ $re ]] || fail "Depends lacks $lib"
done

# --- contents: the program, its manual page, copyright and changelog --------
dpkg-deb -c "$deb" > "$work/contents"
files=$(awk '$1 !~ /^d/ {print $1, $NF}' "$work/contents" | sort)
expected_files=$(printf '%s\n' "-rw-r--r-- ./usr/share/man/man1/crawler.1.gz" "-rwxr-xr-x ./usr/bin/crawler" \
  "-rw-r--r-- ./usr/share/doc/crawler/copyright" "-rw-r--r-- ./usr/share/doc/crawler/changelog.gz" | sort)
if [[ "$files" != "$expected_files" ]]; then
  fail "package files differ from the program, its manual page, copyright and changelog"
  echo "--- got:"; echo "$files"; echo "--- expected:"; echo "$expected_files"
fi

# --- lintian: the checks a Debian maintainer runs ----------------------------
if command -v lintian > /dev/null; then
  step "lintian"
  if ! timeout 600 lintian --fail-on error,warning --display-level ">=warning" "$deb" \
        > "$work/lintian.txt" 2>&1; then
    fail "lintian reports errors or warnings:"; cat "$work/lintian.txt"
  fi
else
  step "lintian is not installed (scripts/setup installs it): the package's policy is not checked"
fi

# --- unpacked, not installed ------------------------------------------------
dpkg-deb -x "$deb" "$work/root"
crawler="$work/root/usr/bin/crawler"
[[ -x "$crawler" ]] || { echo "FAIL: $crawler is not an executable file"; exit 1; }
# The packaged (stripped) program keeps the Release build's hardening.
"$src/tests/hardening/check_hardening.sh" "$crawler" on fortify ||
  fail "the packaged program lacks hardening"
page="$work/root/usr/share/man/man1/crawler.1.gz"
docs="$work/root/usr/share/doc/crawler"
# gzip -9n: no file name and no time stamp in the header (flags and time 0).
for gz in "$page" "$docs/changelog.gz"; do
  [[ "$(od -An -tx1 -j3 -N5 "$gz" | tr -d ' \n')" == 0000000000 ]] ||
    fail "$gz carries a file name or a time stamp (not gzip -n)"
done
gzip -dc "$page" | cmp -s - "$work/b/doc/crawler.1" ||
  fail "the packaged manual page differs from the configured doc/crawler.1"
grep -qF "$start_url" <(gzip -dc "$page" | sed 's/\\-/-/g') ||
  fail "the manual page does not name the start address $start_url"
[[ "$(gzip -dc "$docs/changelog.gz" | head -n 1)" == "crawler ($version) "* ]] ||
  fail "the changelog's first entry is not version $version"
# The licence paragraph of the copyright file is LICENSE, line for line.
head -n 1 "$docs/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "the copyright file is not in the machine-readable format"
tac "$docs/copyright" | sed '/^License: Expat$/q' | tac | sed -n '2,$p' | sed 's/^ //; s/^\.$//' > "$work/license"
cmp -s "$work/license" "$src/LICENSE" ||
  { fail "the copyright file's licence text differs from LICENSE"; diff "$work/license" "$src/LICENSE" | head; }
if command -v man > /dev/null; then
  if ! MANWIDTH=80 man --warnings -l "$page" \
        > "$work/man.txt" 2> "$work/man.err" || [[ -s "$work/man.err" ]]; then
    fail "the manual page does not render cleanly:"; cat "$work/man.err"
  fi
  grep -q '^NAME' "$work/man.txt" && grep -q 'crawler - breadth-first web crawler' "$work/man.txt" ||
    fail "the rendered manual page lacks its NAME section"
else
  step "man is not installed: the manual page's rendering is not checked"
fi

# --- the crawl --------------------------------------------------------------
bindir=$(realpath -e "$work/root/usr/bin")
mkdir "$work/tmp"
link_file="$bindir/www/urls.txt"

# What the example site yields, in crawl order and in record order.
O=$origin
expected_crawl="Crawl: 
Crawl: $O/about.html
Crawl: $O/docs
Crawl: $O/news.html
Crawl: $O/about.html#team
Crawl: $O/old-page
Crawl: $O/missing.html
Crawl: $O/
Crawl: $O/index.html
Crawl: $O/docs/guide.html
Crawl: $O/docs/guide.html?from=news
Crawl: $O/docs/guide.html#start
Crawl: $O/docs/
Crawl: $O/docs/guide.html?from=news#start"
index_links="$O/about.html
$O/docs
$O/news.html
$O/about.html#team
$O/old-page
$O/missing.html
$O/about.html"
about_links="$O/
$O/index.html"
expected_links="$index_links
$about_links
$O/docs/guide.html
$O/news.html
$O/docs/guide.html?from=news
$O/about.html
$about_links
$about_links
$index_links
$index_links
$O/docs/guide.html#start
$O/docs/
$O/docs/guide.html?from=news#start
$O/docs/
$O/docs/guide.html#start
$O/docs/
$O/docs/guide.html
$O/news.html
$O/docs/guide.html?from=news#start
$O/docs/"
link_count=$(printf '%s\n' "$expected_links" | wc -l)

# A clean environment: TEMP names a directory outside the program's, so the
# program directory is the one the package was unpacked to.
crawl() {
  local name=$1 mask=$2
  local status=0
  (cd "$work" && umask "$mask" &&
    exec env -i PATH=/usr/bin:/bin TEMP="$work/tmp" timeout 120 "$crawler") \
    > "$work/$name.out" 2> "$work/$name.err" || status=$?
  echo "$status"
}

step "crawl 1: no www directory"
status=$(crawl run1 022)
[[ "$status" == 0 ]] || fail "crawl 1 exited with status $status"
[[ ! -s "$work/run1.err" ]] || { fail "crawl 1 wrote to standard error:"; cat "$work/run1.err"; }
[[ "$(grep '^Crawl:' "$work/run1.out")" == "$expected_crawl" ]] || fail "crawl 1 visited other addresses"
open_line="文件打开失败 open $link_file: no such file or directory"
refusals=$(grep -v '^Crawl:' "$work/run1.out" || true)
expected_refusals=$(for _ in $(seq "$link_count"); do echo "$open_line"; done)
[[ "$refusals" == "$expected_refusals" ]] ||
  { fail "crawl 1 did not report each of the $link_count refused saves"; head -n 5 <<< "$refusals"; }
[[ ! -e "$bindir/www" ]] || fail "crawl 1 created $bindir/www"

step "crawl 2: with www, umask 002"
mkdir "$bindir/www"
status=$(crawl run2 002)
[[ "$status" == 0 ]] || fail "crawl 2 exited with status $status"
[[ ! -s "$work/run2.err" ]] || { fail "crawl 2 wrote to standard error:"; cat "$work/run2.err"; }
[[ "$(cat "$work/run2.out")" == "$expected_crawl" ]] ||
  { fail "crawl 2 printed other lines than the expected Crawl: lines"; diff <(echo "$expected_crawl") "$work/run2.out" || true; }
printf '%s\n' "$expected_links" | sed 's/$/\r/' > "$work/expected_urls"
if ! cmp -s "$work/expected_urls" "$link_file"; then
  fail "the link file differs from the expected $link_count CR LF records"
  diff <(cat -A "$work/expected_urls") <(cat -A "$link_file") | head -n 20 || true
fi
mode=$(stat -c %a "$link_file" 2>/dev/null || echo missing)
[[ "$mode" == 664 ]] || fail "the link file has mode $mode; 0666 less the umask 002 is 664"

step "crawl 3: the link file is appended to"
status=$(crawl run3 077)
[[ "$status" == 0 ]] || fail "crawl 3 exited with status $status"
[[ "$(cat "$work/run3.out")" == "$expected_crawl" ]] || fail "crawl 3 printed other lines"
cat "$work/expected_urls" "$work/expected_urls" > "$work/expected_urls2"
cmp -s "$work/expected_urls2" "$link_file" || fail "after crawl 3 the link file is not the records of two crawls"
mode=$(stat -c %a "$link_file" 2>/dev/null || echo missing)
[[ "$mode" == 664 ]] || fail "crawl 3 changed the link file's mode to $mode"

step "crawl 4: the server is gone"
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=
status=$(crawl run4 022)
[[ "$status" == 1 ]] || fail "crawl 4 exited with status $status, expected 1"
[[ "$(cat "$work/run4.out")" == "Crawl: " ]] || fail "crawl 4 printed more than the first Crawl: line"
err_re="^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Get \"$start_url\": dial tcp 127\.0\.0\.1:$port: connection refused$"
[[ "$(wc -l < "$work/run4.err")" == 1 && "$(cat "$work/run4.err")" =~ $err_re ]] ||
  { fail "crawl 4's standard error is not one time-stamped fetch failure:"; cat "$work/run4.err"; }
cmp -s "$work/expected_urls2" "$link_file" || fail "crawl 4 changed the link file"

if ((failures)); then
  echo "package_test: $failures check(s) failed"
  exit 1
fi
step "all checks passed ($(basename "$deb"))"
