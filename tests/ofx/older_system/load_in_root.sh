#!/bin/sh
# Loads the Linux OpenFX binary on an older system: in ROOT, a root file system
# of that system with a C++ compiler (as `debootstrap --variant=minbase
# --include=g++ RELEASE ROOT` makes one), dlopen_host.cpp is compiled by that
# system's compiler and loads BUNDLE's binary. Needs root for chroot.
#   load_in_root.sh ROOT BUNDLE
set -eu
root=$1 bundle=$2
source=$(cd "$(dirname "$0")/../../.." && pwd)
work=$root/tmp/vox-load
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cp -r "$bundle" "$work/Voxamere.ofx.bundle"
cp "$source/tests/ofx/older_system/dlopen_host.cpp" "$work/"
cp -r "$source/ofx_api" "$work/"
chroot "$root" /bin/sh -c 'cd /tmp/vox-load &&
  ldd --version | head -n 1 &&
  c++ -std=c++17 -Wall -Werror -I. -o dlopen_host dlopen_host.cpp -ldl &&
  LD_BIND_NOW=1 ./dlopen_host Voxamere.ofx.bundle/Contents/Linux-x86-64/Voxamere.ofx'
