#!/usr/bin/env bash
# scripts/setup leaves the service-start block (/usr/sbin/policy-rc.d) as it
# found it, on every way out. Each case runs set-up in a private mount
# namespace with a tmpfs over /usr/sbin, and with a dpkg-query and an
# apt-get of the test's own on PATH: the machine's packages and its own
# policy-rc.d are never touched.
#
#   setup_test.sh SETUP_SCRIPT
set -euo pipefail
setup=$(realpath -e "$1")

work=$(mktemp -d "${TMPDIR:-/tmp}/setup-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# root: a mount namespace; otherwise a user namespace that maps us to root.
ns=(unshare -m --propagation private)
(($(id -u) == 0)) || ns=(unshare -r -m --propagation private)
if ! "${ns[@]}" true 2>"$work/unshare.err"; then
  echo "FAIL: cannot make a private mount namespace ($(cat "$work/unshare.err")); run as root"
  exit 1
fi

# fake/dpkg-query: every package missing, or (INSTALLED=1) every one there.
# fake/apt-get: logs its calls and what policy-rc.d holds at "install",
# then behaves as APT_MODE says: ok, fail (status 100), or term (set-up
# gets SIGTERM while the install runs).
mkdir "$work/fake"
cat > "$work/fake/dpkg-query" <<'SH'
#!/bin/sh
[ "${INSTALLED:-0}" = 1 ] && { printf 'install ok installed'; exit 0; }
echo "dpkg-query: no packages found matching $*" >&2
exit 1
SH
cat > "$work/fake/apt-get" <<'SH'
#!/bin/sh
echo "apt-get $*" >> "$LOG"
case " $* " in
  *" install "*)
    if [ -e /usr/sbin/policy-rc.d ]; then
      echo "during: $(tr '\n' ' ' < /usr/sbin/policy-rc.d)" >> "$LOG"
      [ -x /usr/sbin/policy-rc.d ] && echo "during: executable" >> "$LOG"
    else
      echo "during: none" >> "$LOG"
    fi
    case "$APT_MODE" in
      fail) exit 100 ;;
      term) kill -TERM "$PPID"; sleep 0.2 ;;
    esac ;;
esac
exit 0
SH
chmod +x "$work/fake/dpkg-query" "$work/fake/apt-get"

# run_case NAME MODE INSTALLED BEFORE: BEFORE is the policy-rc.d text to
# put there first ("" for none). Leaves NAME.log (apt-get's calls),
# NAME.after (the file afterwards, or "none") and NAME.status.
run_case() {
  local name=$1 mode=$2 installed=$3 before=$4
  : > "$work/$name.log"
  local status=0
  LOG="$work/$name.log" APT_MODE=$mode INSTALLED=$installed BEFORE=$before \
  SETUP=$setup AFTER="$work/$name.after" PATH="$work/fake:$PATH" \
    timeout 60 "${ns[@]}" bash -c '
      mount -t tmpfs tmpfs /usr/sbin || exit 90
      [ -n "$BEFORE" ] && printf "%s\n" "$BEFORE" > /usr/sbin/policy-rc.d
      s=0; "$SETUP" > "$AFTER.out" 2>&1 || s=$?
      if [ -e /usr/sbin/policy-rc.d ]; then cat /usr/sbin/policy-rc.d > "$AFTER"; else echo none > "$AFTER"; fi
      exit $s' 2>> "$work/$name.after.out" || status=$?
  echo "$status" > "$work/$name.status"
  [[ "$status" != 90 ]] || { echo "FAIL: $name: cannot mount a tmpfs on /usr/sbin"; exit 1; }
}

expect() { # NAME STATUS AFTER DURING...
  local name=$1 status=$2 after=$3
  shift 3
  [[ "$(cat "$work/$name.status")" == "$status" ]] ||
    { fail "$name: set-up ended with status $(cat "$work/$name.status"), expected $status"; cat "$work/$name.after.out"; }
  [[ "$(cat "$work/$name.after")" == "$after" ]] ||
    fail "$name: policy-rc.d afterwards is '$(cat "$work/$name.after")', expected '$after'"
  local during
  during=$(grep '^during: ' "$work/$name.log" | sed 's/^during: //' || true)
  [[ "$during" == "$(printf '%s\n' "$@")" ]] ||
    fail "$name: during the install policy-rc.d was '$during', expected '$(printf '%s\n' "$@")'"
}

block='#!/bin/sh exit 101 '
run_case made_and_removed ok 0 ""
expect made_and_removed 0 none "$block" executable
grep -q '^apt-get .*install .*libxxhash-dev' "$work/made_and_removed.log" ||
  fail "made_and_removed: apt-get was not asked for every package"

run_case install_fails fail 0 ""
expect install_fails 100 none "$block" executable

run_case terminated term 0 ""
expect terminated 143 none "$block" executable

run_case machines_own ok 0 "machine's own"
expect machines_own 0 "machine's own" "machine's own "
run_case machines_own_install_fails fail 0 "machine's own"
expect machines_own_install_fails 100 "machine's own" "machine's own "

run_case nothing_missing ok 1 ""
expect nothing_missing 0 none
[[ ! -s "$work/nothing_missing.log" ]] || fail "nothing_missing: apt-get ran: $(cat "$work/nothing_missing.log")"

# scripts/setup build asks for the build's packages only.
: > "$work/build.log"
LOG="$work/build.log" APT_MODE=ok INSTALLED=0 PATH="$work/fake:$PATH" \
  timeout 60 "${ns[@]}" bash -c 'mount -t tmpfs tmpfs /usr/sbin && "$0" build' "$setup" > "$work/build.out" 2>&1 ||
  fail "setup build ended with status $?: $(cat "$work/build.out")"
install_line=$(grep '^apt-get .*install ' "$work/build.log" || true)
for p in g++ cmake ninja-build pkg-config libssl-dev zlib1g-dev libboost-dev libnghttp2-dev libidn2-dev libxxhash-dev; do
  [[ " $install_line " == *" $p "* ]] || fail "setup build does not install $p"
done
for p in libgtest-dev libbenchmark-dev nginx squid tinyproxy dante-server clang-tidy lintian; do
  [[ " $install_line " != *" $p "* ]] || fail "setup build installs $p, which only the tests need"
done

if ((failures)); then
  echo "setup_test: $failures check(s) failed"
  exit 1
fi
echo "setup_test: all checks passed"
