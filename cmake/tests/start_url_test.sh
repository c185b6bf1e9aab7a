#!/usr/bin/env bash
# The start address rule: a table of values through the rule alone
# (cmake -P), then one bad value through a real configure, which must stop
# with the value named before anything is built.
#
#   start_url_test.sh CMAKE SOURCE_DIR
set -euo pipefail
cmake=$1 src=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

good=(
  "https://www.debian.org/" "http://127.0.0.1:48080/" "https://[::1]:8443/x?y#z"
  "HTTP://Example.ORG" "https://user:pw@host/" "https://host:/" "https://bücher.example/"
)
# value|what the error names
bad=(
  "example.org|does not begin with http:// or https://"
  "ftp://example.org/|does not begin with http:// or https://"
  "http:example.org|does not begin with http:// or https://"
  "http://|has no host"
  "https:///path|has no host"
  "https://user@/|has no host"
  "http://[]:80/|has no host"
  "https://host:8o/|port \"8o\" is not a number"
  "https://exa mple.org/|holds a space"
  'https://x"y/|quotation mark'
  'https://x\y/|backslash'
)
for v in "${good[@]}"; do
  "$cmake" -DURL="$v" -P "$src/cmake/start_url.cmake" > /dev/null 2>&1 || fail "refused the good address '$v'"
done
for entry in "${bad[@]}"; do
  v=${entry%%|*} why=${entry#*|}
  if out=$("$cmake" -DURL="$v" -P "$src/cmake/start_url.cmake" 2>&1); then
    fail "took the bad address '$v'"
    continue
  fi
  flat=$(tr -s ' \n' '  ' <<< "$out")
  [[ "$flat" == *"CRAWLER_START_URL \"$v\""* ]] || fail "the error for '$v' does not name it: $flat"
  [[ "$flat" == *"$why"* ]] || fail "the error for '$v' does not say '$why': $flat"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/start-url-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
if "$cmake" -S "$src" -B "$work/b" -DCRAWLER_START_URL=example.org > "$work/out" 2>&1; then
  fail "a configure with CRAWLER_START_URL=example.org succeeded"
else
  grep -q 'CRAWLER_START_URL "example.org" is not an absolute' "$work/out" ||
    { fail "the configure failed without naming the value:"; cat "$work/out"; }
fi
[[ ! -e "$work/b/build.ninja" && ! -e "$work/b/Makefile" ]] || fail "the refused configure wrote a build system"

if ((failures)); then
  echo "start_url_test: $failures check(s) failed"
  exit 1
fi
echo "start_url_test: ${#good[@]} good and ${#bad[@]} bad addresses, and the configure, as expected"
