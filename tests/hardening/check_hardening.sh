#!/usr/bin/env bash
# Reads a built program and fails unless it carries the hardening flags'
# marks: a position-independent executable (ELF type DYN with an
# interpreter), BIND_NOW and a GNU_RELRO segment (full RELRO), the stack
# protector's __stack_chk_fail, and (with fortify) at least one fortified
# __*_chk call. Nothing is skipped: a missing tool is a failure too.
#
#   check_hardening.sh BINARY on|off fortify|no-fortify
#
# "off" (a build type that is not hardened, in a multi-config build) has
# nothing to check and says so.
set -euo pipefail
if (($# != 3)); then
  echo "usage: $0 BINARY on|off fortify|no-fortify" >&2
  exit 2
fi
bin=$1 mode=$2 fortify=$3
if [[ "$mode" == off ]]; then
  echo "hardening_check: this configuration is not a hardened one; nothing to check"
  exit 0
fi
for tool in readelf nm; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed (binutils)"; exit 1; }
done
[[ -f "$bin" ]] || { echo "FAIL: no program at $bin"; exit 1; }

failures=0
fail() { echo "FAIL: $bin: $*"; failures=$((failures + 1)); }

header=$(readelf -h -W "$bin")
segments=$(readelf -l -W "$bin")
dynamic=$(readelf -d -W "$bin")
symbols=$(nm -D --undefined-only "$bin" | awk '{print $NF}')

grep -Eq '^ +Type: +DYN ' <<< "$header" || fail "not a position-independent executable: $(grep -E '^ +Type:' <<< "$header")"
grep -Eq '^ +INTERP ' <<< "$segments" || fail "no program interpreter (a shared library, not an executable)"
grep -Eq '^ +GNU_RELRO ' <<< "$segments" || fail "no GNU_RELRO segment (-z relro)"
grep -Eq '\((FLAGS|FLAGS_1)\) .*\bNOW\b|\(BIND_NOW\)' <<< "$dynamic" || fail "no BIND_NOW (-z now)"
grep -Eq '^ +0x[0-9a-f]+ +\(FLAGS_1\) .*\bPIE\b' <<< "$dynamic" || fail "no PIE flag in the dynamic section"
grep -qx '__stack_chk_fail@GLIBC_[0-9.]*' <<< "$symbols" || fail "no __stack_chk_fail (-fstack-protector-strong)"
chk=$(grep -E '^__[a-z0-9_]+_chk@' <<< "$symbols" | grep -v '^__stack_chk_fail@' || true)
if [[ "$fortify" == fortify ]]; then
  [[ -n "$chk" ]] || fail "no fortified __*_chk call (-D_FORTIFY_SOURCE)"
fi

if ((failures)); then
  exit 1
fi
if [[ "$fortify" == fortify ]]; then
  fortified="fortified calls $(echo $chk)"
else
  fortified="no fortified calls asked for (a sanitizer build leaves _FORTIFY_SOURCE out)"
fi
echo "hardening_check: $bin: DYN with INTERP, GNU_RELRO, BIND_NOW, __stack_chk_fail; $fortified"
