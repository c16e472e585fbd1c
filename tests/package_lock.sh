#!/usr/bin/env bash
# ./run and ./test wait while another package manager holds apt's lock: a lock held for 0.8 s, and
# one held longer than the wait allows. The locks are files of the test's own, bound over apt's in
# a mount namespace of its own, so that the machine's are never touched.
# usage: package_lock.sh SOURCE_DIR
set -u
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null || ! command -v python3 >/dev/null ||
    ! unshare --mount true 2>/dev/null; then
    echo "package lock test skipped: needs root, apt-get, python3 and unshare"
    exit 77
fi
exec unshare --mount --propagation private bash -s "$1" <<'TEST'
set -u
KORVAX_ROOT=$1
. "$KORVAX_ROOT/tools.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock \
    /var/cache/apt/archives/lock; do
    own=$scratch/$(tr / _ <<<"$lock")
    : >"$own"
    mount --bind "$own" "$lock" || { echo "cannot bind over $lock"; exit 1; }
done
# Holds the frontend lock as apt does (a POSIX record lock) for $1 seconds.
hold() {
    python3 -c 'import fcntl, os, sys, time
fd = os.open("/var/lib/dpkg/lock-frontend", os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(float(sys.argv[1]))' "$1" >"$scratch/held" &
    holder=$!
    until [ -s "$scratch/held" ]; do sleep 0.05; done
}
status=0
holder=
hold 0.8
start=$(date +%s%N)
korvax_apt env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq 2>"$scratch/err" ||
    { echo "apt-get gave up while the lock was held for 0.8 s: $(cat "$scratch/err")"; status=1; }
grep -q "waiting for it" "$scratch/err" || { echo "no word of the wait: $(cat "$scratch/err")"; status=1; }
[ $(($(date +%s%N) - start)) -ge 500000000 ] || { echo "it did not wait for the lock"; status=1; }
wait
: >"$scratch/held"
hold 10
KORVAX_LOCK_WAIT=1 korvax_apt env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    2>"$scratch/err" && { echo "went on while the lock was still held"; status=1; }
grep -q "Could not get lock" "$scratch/err" || { echo "not apt's reason: $(cat "$scratch/err")"; status=1; }
kill "$holder"
wait
exit $status
TEST
