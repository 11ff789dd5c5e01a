#!/bin/sh
# Builds one PROJ release from its source archive, offline, into a cache
# folder that later runs reuse, and prints the install prefix.
#   tools/build-proj.sh ARCHIVE CACHE [JOBS]
# ARCHIVE is a proj-X.Y.Z.tar.gz; the release is installed into CACHE/X.Y.Z,
# and CACHE/X.Y.Z/.complete marks a finished install. The build log is kept
# in CACHE/X.Y.Z.log.
set -eu

archive=$1
cache=$2
jobs=${3:-$(nproc 2>/dev/null || echo 2)}

version=$(basename "$archive" .tar.gz)
version=${version#proj-}
prefix="$cache/$version"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/build-$version.XXXXXX")
log="$cache/$version.log"
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"

{
  tar -xzf "$archive" -C "$work"
  # BUILD_TESTING (7.x and later) and PROJ_TESTS (6.x) off: the tests would
  # download googletest. No curl: the package never uses the network itself.
  cmake -S "$work/proj-$version" -B "$work/build" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF -DPROJ_TESTS=OFF -DENABLE_CURL=OFF -DBUILD_PROJSYNC=OFF
  cmake --build "$work/build" -j "$jobs"
  cmake --install "$work/build"
} >"$log" 2>&1 || {
  tail -n 30 "$log" >&2
  echo "Building PROJ $version failed; the whole log is $log" >&2
  exit 1
}

# 6.x and 7.x built with CMake install no proj.pc.
if [ ! -f "$prefix/lib/pkgconfig/proj.pc" ]; then
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/proj.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
datadir=\${prefix}/share/proj

Name: PROJ
Description: Coordinate transformation software library
Version: $version
Libs: -L\${libdir} -lproj
Cflags: -I\${includedir}
PC
fi

touch "$prefix/.complete"
echo "$prefix"
