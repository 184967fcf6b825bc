#!/bin/sh
# Loads the Linux OpenFX binary on an older system: in ROOT, a root file system
# of that system with a C compiler (as `debootstrap --variant=minbase
# --include=gcc,libc6-dev RELEASE ROOT` makes one), dlopen_host.c is compiled
# by that system's compiler and loads BUNDLE's binary. Needs root for chroot.
#   load_in_root.sh ROOT BUNDLE
set -eu
root=$1 bundle=$2
here=$(dirname "$0")
work=$root/tmp/vox-load
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cp -r "$bundle" "$work/Voxamere.ofx.bundle"
cp "$here/dlopen_host.c" "$work/"
chroot "$root" /bin/sh -c 'cd /tmp/vox-load &&
  echo "$(ldd --version | head -n 1)" &&
  cc -std=c99 -Wall -Werror -o dlopen_host dlopen_host.c -ldl &&
  LD_BIND_NOW=1 ./dlopen_host Voxamere.ofx.bundle/Contents/Linux-x86-64/Voxamere.ofx'
