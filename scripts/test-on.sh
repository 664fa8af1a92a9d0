#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the whole test suite (scripts/test.sh) on another Debian release, as on a fresh machine of
# that release: a root made with debootstrap from Debian's packages, a clean clone of this
# repository's committed HEAD inside it, and the README's test command run there as root.
#   scripts/test-on.sh RELEASE [ctest arguments]      RELEASE: debian12 or debian13
# The root is made anew in a temporary folder and removed afterwards. PICWND_ROOT=DIR keeps it in
# DIR instead (made there if DIR does not exist yet), so that a second run skips the bootstrap
# and the package installs. PICWND_QUICK and CI are passed on to the suite.
# /proc, /sys, /dev, /dev/pts and /dev/shm are bind-mounted into the root while the suite runs and
# unmounted on every way out; a policy-rc.d keeps the packages installed there from starting
# services. Needs root (debootstrap, mount, chroot).
# The packages come from the archive this machine's apt sources name (PICWND_MIRROR and
# PICWND_SECURITY_MIRROR override them).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

release=${1:?usage: test-on.sh debian12|debian13 [ctest arguments]}
shift
case $release in
debian12) suite=bookworm ;;
debian13) suite=trixie ;;
*)
    echo "test-on.sh: unknown release '$release' (debian12 or debian13)" >&2
    exit 2
    ;;
esac
[[ $(id -u) -eq 0 ]] || {
    echo "test-on.sh: needs root (debootstrap, mount, chroot)" >&2
    exit 2
}
# The Debian archive and security archive this machine's apt uses (one-line .list sources or
# deb822 .sources), so that the root comes through whatever mirror or proxy the machine has.
# PICWND_MIRROR and PICWND_SECURITY_MIRROR choose others.
apt_uris() {
    {
        grep -hE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
            2>/dev/null | sed -E 's/\[[^]]*\]//' | awk '{print $2}'
        grep -hE '^[[:space:]]*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null |
            awk '{for (i = 2; i <= NF; i++) print $i}'
    } | sed 's:/*$::'
}
mirror=${PICWND_MIRROR:-$(apt_uris | grep -v -- '-security$' | head -n 1 || true)}
security=${PICWND_SECURITY_MIRROR:-$(apt_uris | grep -- '-security$' | head -n 1 || true)}
security=${security:-${mirror}-security}
[[ -n "$mirror" ]] || {
    echo "test-on.sh: no Debian archive in this machine's apt sources; set PICWND_MIRROR" >&2
    exit 2
}

if [[ -n "${PICWND_ROOT:-}" ]]; then
    root=$PICWND_ROOT
    keep=true
else
    root=$(mktemp -d "${TMPDIR:-/var/tmp}/picwnd-$release.XXXXXX")
    keep=false
fi

mounted=()
cleanup() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
    done
    mounted=()
    if ! $keep; then
        # Never remove a tree that still has something mounted in it.
        if ! grep -qF " $root/" /proc/self/mounts; then
            rm -rf --one-file-system "$root"
        else
            echo "test-on.sh: $root still has mounts; left in place" >&2
        fi
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [[ ! -e "$root/.picwnd-root-ready" ]]; then
    if ! command -v debootstrap >/dev/null; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            debootstrap >/dev/null
    fi
    echo "--- Making a Debian root ($suite) in $root"
    rm -rf --one-file-system "$root"
    debootstrap --variant=minbase --include=ca-certificates,git "$suite" "$root" "$mirror" \
        >"$root.debootstrap.log" 2>&1 || {
        tail -n 30 "$root.debootstrap.log" >&2
        rm -f "$root.debootstrap.log"
        echo "test-on.sh: debootstrap failed" >&2
        exit 1
    }
    rm -f "$root.debootstrap.log"
    # The release as a machine of it has it: with its updates and security fixes.
    cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
    # Packages installed in the root start no services.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    touch "$root/.picwnd-root-ready"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

for dir in proc sys dev dev/pts dev/shm; do
    mkdir -p "$root/$dir"
    mount --bind "/$dir" "$root/$dir"
    mounted+=("$root/$dir")
done

# A clean clone of what is committed; the clone lives outside /root so that the tests that run
# picwnd as another user can reach the build.
clone=/srv/picwnd
rm -rf "${root:?}$clone"
git clone --quiet --no-hardlinks "$top" "$root$clone"
echo "--- The test suite on $(. "$root/etc/os-release" && echo "$PRETTY_NAME"), at $(git -C "$top" rev-parse --short HEAD)"
code=0
chroot "$root" /usr/bin/env -i \
    HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" PICWND_QUICK="${PICWND_QUICK:-}" \
    bash "$clone/scripts/test.sh" "$@" || code=$?
exit "$code"
