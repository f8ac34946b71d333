#!/bin/sh
# Installs whatever Debian packages are missing, then configures (once) and builds.
# Usage: tools/ensure-built.sh [build-dir [build-type]]   Quiet and quick when nothing changed.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
type=${2:-Release}

packages="g++ cmake ninja-build pkg-config libgc-dev libedit-dev libgtest-dev zlib1g-dev libssl-dev libcurl4-openssl-dev libstb-dev libffi-dev libfltk1.3-dev fluid fonts-liberation2"
# Extra packages for a particular tree (the checked tree needs clang and its fuzzing runtime).
packages="$packages ${VANTO_EXTRA_PACKAGES:-}"
missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in *"install ok installed"*) ;; *) missing="$missing $p" ;; esac
done
if [ -n "$missing" ]; then
  echo "Installing:$missing" >&2
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >&2
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" ${VANTO_CMAKE_FLAGS:-} >&2
fi
# Build quietly; "no work to do" is not worth a line on every run of the interpreter.
status_file="$build/.build-status"
{ ninja -C "$build" --quiet 2>&1; echo $? > "$status_file"; } | grep -v '^ninja: no work to do\.$' >&2 || true
[ "$(cat "$status_file")" = 0 ]
