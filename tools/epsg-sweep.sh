#!/bin/sh
# Builds tools/epsg-sweep.cpp, with the package's +init=epsg: rule
# (src/pj_epsg.cpp) compiled in, against one PROJ release and runs it there:
#   tools/epsg-sweep.sh [-j JOBS] [-r ROUNDS] [-t] RELEASE OUT
# RELEASE is "system" (the PROJ pkg-config finds, with its own data), a
# version cached in ~/.cache/cartex/proj (or $CARTEX_CACHE/proj), or a PROJ
# prefix (include/, lib/, share/proj). OUT is a folder for the results:
# codes.txt, sweep.tsv (the sweep, in JOBS shards run side by side),
# timing.tsv (ROUNDS one-point set-ups of each timed pair, each way in a
# context of its own) and summary.txt. Everything runs with that release's
# library and data only: PROJ_DATA and PROJ_LIB name its share/proj.
# -t times the set-ups only (timing.tsv), without the sweep.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=4
rounds=50
time_only=false
while getopts j:r:t option; do
  case $option in
    j) jobs=$OPTARG ;;
    r) rounds=$OPTARG ;;
    t) time_only=true ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
usage="usage: tools/epsg-sweep.sh [-j JOBS] [-r ROUNDS] [-t] RELEASE OUT"
release=${1:?$usage}
out=${2:?$usage}
cache=${CARTEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cartex}
mkdir -p "$out"
out=$(cd "$out" && pwd)
binary="$out/epsg-sweep"

if [ "$release" = system ]; then
  c++ -O2 -std=c++17 -I"$top/src" $(pkg-config --cflags proj) "$top/tools/epsg-sweep.cpp" \
    "$top/src/pj_epsg.cpp" $(pkg-config --libs proj) -o "$binary"
  unset PROJ_DATA PROJ_LIB
else
  case $release in
    /*) prefix=$release ;;
    *) prefix="$cache/proj/$release" ;;
  esac
  [ -f "$prefix/include/proj.h" ] || { echo "No PROJ in $prefix" >&2; exit 1; }
  # DT_RPATH, searched before LD_LIBRARY_PATH: this release's libproj only.
  c++ -O2 -std=c++17 -I"$top/src" -I"$prefix/include" "$top/tools/epsg-sweep.cpp" \
    "$top/src/pj_epsg.cpp" -L"$prefix/lib" -Wl,--disable-new-dtags -Wl,-rpath,"$prefix/lib" -lproj -o "$binary"
  export LD_LIBRARY_PATH="$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  export PROJ_DATA="$prefix/share/proj" PROJ_LIB="$prefix/share/proj"
fi
unset PROJ_USE_PROJ4_INIT_RULES PROJ_NETWORK

if $time_only; then
  "$binary" time "$rounds" | tee "$out/timing.tsv"
  exit 0
fi

# Per way and class of pair: pairs and points compared, the share identical
# to today's path; then each differing pair (way, class, code, pair). The
# classes: "unit" when a geographic side is not in degrees, else "same-base"
# when both sides are on one geographic CRS (no datum change), else "datum".
# The way "rule" is the package's own; the row "rule fast" holds the pairs it
# takes from the database: epsg-checked's same-base pairs whose two codes
# both pass its check.
summarize() {
  awk -F'\t' '
    # First pass: what each code is.
    FNR == NR { if ($1 == "C" && !($2 in base)) {
                  codes++; base[$2] = $11; checked[$2] = $10
                  degrees[$2] = $3 != "geog2d" || $6 == "0.017453292519943295" }
                if ($1 == "S") refused++
                next }
    $1 == "P" && !seen[$2, $3, $6]++ {
      class = !degrees[$4] || !degrees[$5] ? "unit" : base[$4] == base[$5] ? "same-base" : "datum"
      count($6 "\t" class)
      if ($6 == "epsg-checked" && class == "same-base" && checked[$4] && checked[$5]) count("rule\tfast")
    }
    function count(key) {
      if (!(key in pairs)) order[++keys] = key
      pairs[key]++; points[key] += $7; same[key] += $8; failed[key] += $9
      if ($8 != $7) { differing[key]++; bad[++nbad] = key "\t" $2 "\t" $3 "\t" $4 "->" $5 "\t" $12 "/" $13 }
    }
    END {
      printf "codes tried %d (legacy set-up refused: %d more)\n", codes, refused
      printf "way\tclass\tpairs\tpoints\tidentical %%\tboth failed\tdiffering pairs\n"
      for (i = 1; i <= keys; i++) {
        k = order[i]
        printf "%s\t%d\t%d\t%.3f\t%d\t%d\n", k, pairs[k], points[k], 100 * same[k] / points[k],
          failed[k], differing[k]
      }
      for (i = 1; i <= nbad; i++) print "differs\t" bad[i] | "sort -t \"\t\" -k2,2 -k3,3 -k4,4n"
    }' "$1/sweep.tsv" "$1/sweep.tsv"
}

"$binary" codes | tee "$out/codes.txt"

# The shards write side by side; their lines are joined once all have ended.
shard=0
pids=""
while [ "$shard" -lt "$jobs" ]; do
  "$binary" sweep "$shard" "$jobs" >"$out/sweep.$shard.tsv" 2>"$out/sweep.$shard.err" &
  pids="$pids $!"
  shard=$((shard + 1))
done
status=0
for pid in $pids; do wait "$pid" || status=1; done
[ "$status" -eq 0 ] || { echo "A shard failed: see $out/sweep.*.err" >&2; exit 1; }
cat "$out"/sweep.[0-9]*.tsv >"$out/sweep.tsv"
rm -f "$out"/sweep.[0-9]*.tsv "$out"/sweep.[0-9]*.err

"$binary" time "$rounds" >"$out/timing.tsv"
summarize "$out" >"$out/summary.txt"
cat "$out/summary.txt"
