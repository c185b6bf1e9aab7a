#!/bin/bash
# with-hosts.sh HOSTS_FILE PROGRAM [ARGS...]
# Runs PROGRAM in a mount namespace of its own in which HOSTS_FILE is seen as
# /etc/hosts: a proxy started this way resolves the test's names (the
# machine's file is never touched). Every step execs, so the caller's "$!" is
# PROGRAM's own PID. Needs root (or CAP_SYS_ADMIN) for unshare and mount.
set -euo pipefail
HOSTS=$(realpath "${1:?usage: with-hosts.sh HOSTS_FILE PROGRAM [ARGS...]}"); shift
exec unshare --mount --propagation private -- \
  /bin/sh -c 'mount --bind "$0" /etc/hosts && exec "$@"' "$HOSTS" "$@"
