#!/bin/sh
# The test suite against several PROJ releases:
#   tools/compat.sh SOURCES [VERSION ...]
# SOURCES holds proj-X.Y.Z.tar.gz archives. Each release is built once into
# the cache ($CARTEX_CACHE, by default ~/.cache/cartex) and reused later; the
# package is installed against it into .lib-compat/X.Y.Z and the whole suite
# runs with that release's library, data and cs2cs, then the differential
# harness (tools/harness.R: $HARNESS_SCENARIOS scenarios, by default 200,
# within $HARNESS_SECONDS seconds, by default 600; $HARNESS_SEED, by default
# drawn). "system" stands for the PROJ found by pkg-config as it is. Without
# VERSIONs: every archive in SOURCES, then the system's PROJ. Prints a table
# of version, passed and failed (tests and harness scenarios), and the
# harness's share; its last line is the sum "N passed, N failed". Exits
# non-zero when anything failed.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
sources=$(cd "${1:?usage: tools/compat.sh SOURCES [VERSION ...]}" && pwd) || exit 1
shift
cache=${CARTEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cartex}
jobs=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
. "$top/tools/results.sh"

if [ $# -eq 0 ]; then
  set -- $(ls "$sources" | sed -n 's/^proj-\(.*\)\.tar\.gz$/\1/p' | sort -t. -k1,1n -k2,2n -k3,3n) system
fi

table=$(mktemp)
trap 'rm -f "$table"' EXIT
all_passed=0
all_failed=0

# Runs the suite against one release; prints its summary line last.
run_version() {
  version=$1
  lib="$top/.lib-compat/$version"
  mkdir -p "$lib"
  if [ "$version" = system ]; then
    prefix=""
  else
    archive="$sources/proj-$version.tar.gz"
    [ -f "$archive" ] || { echo "No $archive" >&2; return 1; }
    echo "PROJ $version: building (or reusing) it in $cache/proj"
    prefix=$(sh "$top/tools/build-proj.sh" "$archive" "$cache/proj" "$jobs") || return 1
  fi

  echo "PROJ $version: installing Cartex into $lib"
  (
    cd "$top" || exit 1
    if [ -n "$prefix" ]; then
      # DT_RPATH, searched before LD_LIBRARY_PATH, so that R's own library
      # path (which holds the system's libproj) cannot shadow this release.
      printf 'LDFLAGS = -Wl,--disable-new-dtags -Wl,-rpath,%s/lib\n' "$prefix" >"$lib/Makevars"
      export R_MAKEVARS_USER="$lib/Makevars" PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
    fi
    R CMD INSTALL --preclean --clean --no-multiarch -l "$lib" . >"$lib/install.log" 2>&1
  ) || { cat "$lib/install.log"; return 1; }

  (
    cd "$top" || exit 1
    if [ -n "$prefix" ]; then
      export PKG_CONFIG_PATH="$prefix/lib/pkgconfig" PATH="$prefix/bin:$PATH" \
        PROJ_DATA="$prefix/share/proj" PROJ_LIB="$prefix/share/proj" \
        LD_LIBRARY_PATH="$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    fi
    export R_LIBS="$lib" NOT_CRAN=true
    loaded=$(Rscript --vanilla -e 'library(Cartex)' \
      -e 'cat(grep("libproj", readLines("/proc/self/maps"), value = TRUE)[1])')
    case "$loaded" in
      *"${prefix:-libproj}"*) ;;
      *) echo "PROJ $version: Cartex loaded the wrong libproj: $loaded"; exit 1 ;;
    esac
    echo "PROJ $version: running the tests against ${loaded##* }"
    Rscript --vanilla tools/run-tests.R
    echo "PROJ $version: the harness"
    Rscript --vanilla tools/harness.R seed="${HARNESS_SEED:-}" scenarios="${HARNESS_SCENARIOS:-200}" \
      seconds="${HARNESS_SECONDS:-600}"
  )
}

for version in "$@"; do
  log="$top/.lib-compat/$version.log"
  mkdir -p "$top/.lib-compat"
  run_version "$version" 2>&1 | tee "$log" | grep -E '^(PROJ |Harness: |Seed |# pj|[0-9]+ passed)|Failure|Error'
  # The suite's closing line comes before the harness's marker, the harness's
  # after it; a part without one died before its end (read_results: 1 failed).
  sed '/^PROJ [^ ]*: the harness$/,$d' "$log" >"$log.suite"
  sed -n '/^PROJ [^ ]*: the harness$/,$p' "$log" >"$log.harness"
  read_results "$log.suite" last
  suite_passed=$passed suite_failed=$failed
  read_results "$log.harness" last
  all_passed=$((all_passed + suite_passed + passed))
  all_failed=$((all_failed + suite_failed + failed))
  printf '%-8s %7s %7s %9s %9s\n' "$version" "$((suite_passed + passed))" "$((suite_failed + failed))" \
    "$passed" "$failed" >>"$table"
  rm -f "$log.suite" "$log.harness"
done

echo
echo "(passed and failed: tests and harness scenarios; h.passed and h.failed: the harness's share)"
printf '%-8s %7s %7s %9s %9s\n' PROJ passed failed h.passed h.failed
cat "$table"
echo
echo "$all_passed passed, $all_failed failed"
[ "$all_failed" -eq 0 ]
