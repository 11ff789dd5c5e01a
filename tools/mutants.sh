#!/bin/sh
# What the differential harness can find: Cartex built with one rule taken
# out at a time (an edit of a copy of the sources), the harness run on each
# build for several seeds, and a table of how many scenarios failed that the
# unchanged build (the baseline, run on the same seeds) passes, and passes
# again when run alone.
#   tools/mutants.sh [SCENARIOS] [SEEDS] [MUTANTS]
# SCENARIOS per seed (default 300), SEEDS and MUTANTS as space-separated
# lists (default seeds 1 to 5, every mutant). A rule whose removal fails no
# scenario of a seed is one the harness has not tested there. The harness
# uses $WORKERS workers (default: the cores), and stops a session after
# $SESSION_SECONDS (default 300): some removals make calls far slower, and
# such sessions are counted apart (after a "+"), not as answers found wrong.
# Each edit must still apply: one that no longer finds its code fails the
# run. The last line is "N passed, N failed", counting (mutant, seed) runs
# whose answers showed the removal.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
scenarios=${1:-300}
seeds=${2:-1 2 3 4 5}
only=${3:-}
workers=${WORKERS:-$(nproc 2>/dev/null || echo 2)}
session_seconds=${SESSION_SECONDS:-300}
work=$(mktemp -d "${TMPDIR:-/tmp}/cartex-mutants.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

# name|file|perl substitution (s{...}{...}s, applied to the whole file)
mutants='grid-failure|src/pj_classic.cpp|s{if \(point\.xy\.x == HUGE_VAL && gridFailed\(status, unread_file\) &&}{if (false &&}
endpoint-path|src/pj_network.cpp|s{ &&\n\s+resolved->compare\(0, allowed_prefix\.size\(\), allowed_prefix\) == 0;}{;}
download-per-point|src/pj_classic.cpp|s{ && !\(src->op_chooses && downloadFailed\(status\)\)\) \{}{) \{}
files-unwatched|src/pj_freshness.cpp|s{  if \(!pathsUnchanged\(&path_record\)\) path_record\.changed = true;\n}{  (void)&pathsUnchanged;\n}
environment|src/pj_freshness.cpp|s{  if \(!environment_record\.holds\(\)\) return false;\n}{}
links-trusted|src/os_posix.cpp|s{if \(S_ISLNK\(info\.st_mode\)\) return false;}{if (S_ISLNK(info.st_mode)) return true;}
working-folder|src/os_posix.cpp|s{const bool moved = !w\.working_folder\.empty\(\) && Watches::workingFolder\(\) != w\.working_folder;}{const bool moved = false;}
change-time|src/os.h|s{ &&\n\s+changed_ns == other\.changed_ns;}{;}
fork|src/os_posix.cpp|s{if \(w\.generation != forkGeneration\(\)\) \{}{if (false) \{}
shared-offset|src/os_posix.cpp|s{pread\(fileno\(file_\), (.*?), size - done,\s+static_cast<off_t>\(place_ \+ done\)\)}{(lseek(fileno(file_), place_ + done, SEEK_SET), ::read(fileno(file_), $1, size - done))}
init-path|src/pj_lookup.cpp|s{  \*value = current \+ .:. \+ section;\n}{  (void)current;\n}
two-inits|src/pj_definition.cpp|s{      if \(names_init\) \{}{      if (false) \{}
type-crs|src/pj_definition.cpp|s{  if \(addsTypeCrs\(tokens, count\)\) text \+= " \+type=crs";}{  text += " +type=crs";}
missing-points|src/pjtransform3.cpp|s{const bool missing = std::isnan\(x_in\[i\]\) \|\| std::isnan\(y_in\[i\]\);}{const bool missing = false;}
unusable-points|src/pjtransform3.cpp|s{if \(std::isfinite\(x_out\[i\]\) && std::isfinite\(y_out\[i\]\) && std::isfinite\(x_in\[i\]\) &&\s+std::isfinite\(y_in\[i\]\)\) \{}{if (true) \{}'

# Builds the mutant into $work/NAME/lib; fails when its edit finds nothing.
# With no file, the sources as they are: the baseline.
build() {
  name=$1 file=$2 edit=$3
  tree="$work/$name/tree"
  mkdir -p "$tree" "$work/$name/lib"
  # The tracked files as they are in the working tree, committed or not.
  (cd "$top" && git ls-files -z | xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$tree"
  if [ -n "$file" ]; then
    cp "$tree/$file" "$tree/$file.orig"
    perl -0pi -e "$edit" "$tree/$file"
    if cmp -s "$tree/$file" "$tree/$file.orig"; then
      echo "mutant $name: its edit no longer applies to $file" >&2
      return 1
    fi
    rm "$tree/$file.orig"
  fi
  R CMD INSTALL --no-test-load -l "$work/$name/lib" "$tree" >"$work/$name/install.log" 2>&1 ||
    { cat "$work/$name/install.log" >&2; return 1; }
}

# Every mutant is built first, then the seeds run in turn, each over every
# mutant: a run cut short still has a column for every rule. printf, not
# echo: sh's echo would read the edits' "\n" as line ends.
names=$(printf '%s\n' "$mutants" | cut -d'|' -f1)
echo "baseline: building"
build baseline "" "" || exit 1
for name in ${only:-$names}; do
  line=$(printf '%s\n' "$mutants" | grep "^$name|") || { echo "No mutant $name" >&2; exit 2; }
  file=$(printf '%s\n' "$line" | cut -d'|' -f2)
  edit=$(printf '%s\n' "$line" | cut -d'|' -f3-)
  echo "mutant $name: building ($file)"
  build "$name" "$file" "$edit" || exit 1
done

# The harness on build NAME for SEED, written to LOG; more arguments (only=)
# go to it too. Its variables live in a subshell: sh has no local ones.
harness() {
  (lib="$work/$1/lib" seed=$2 log=$3
   shift 3
   cd "$top" && R_LIBS="$lib" NOT_CRAN=true Rscript --vanilla tools/harness.R \
     seed="$seed" scenarios="$scenarios" seconds=100000 workers="$workers" repros=no \
     timeout="$session_seconds" "$@" >"$log" 2>&1)
}

# The numbers of the scenarios a log lists as differing, one a line.
differing() { grep '^scenario [0-9]*: ' "$1" | cut -d: -f1 | sort -u; }

# The lines "scenario N: ..." of LOG whose scenario SKIP (from differing)
# does not list.
without() {
  awk -v skip="$1" '
    BEGIN { while ((getline line <skip) > 0) listed[line] }
    /^scenario [0-9]*: / { n = $1 " " $2; sub(/:$/, "", n); if (!(n in listed)) print }' "$2"
}

# Keeps in FILE (lines "scenario N: ...") only the scenarios the baseline
# passes once more, run alone: a network session whose cs2cs answer moves
# with the state of PROJ's cache of grid pieces is not the removal's doing.
confirmBaselinePasses() {
  listed=$(cut -d: -f1 "$2" | cut -d' ' -f2 | paste -sd, -)
  [ -n "$listed" ] || return 0
  harness baseline "$1" "$2.again" only="$listed"
  differing "$2.again" >"$2.flaky"
  without "$2.flaky" "$2" >"$2.kept"
  mv "$2.kept" "$2"
}

found=0 missed=0
for seed in $seeds; do
  harness baseline "$seed" "$work/baseline/seed-$seed.log"
  differing "$work/baseline/seed-$seed.log" >"$work/baseline/differing-$seed"
  echo "baseline, seed $seed: $(tail -n 1 "$work/baseline/seed-$seed.log")"
  for name in ${only:-$names}; do
    log="$work/$name/seed-$seed.log"
    harness "$name" "$seed" "$log"
    # The scenarios listed as differing that the baseline passes; sessions
    # stopped in time apart.
    without "$work/baseline/differing-$seed" "$log" >"$work/$name/new-$seed"
    confirmBaselinePasses "$seed" "$work/$name/new-$seed"
    wrong=$(grep -vc 'ended with status 124' "$work/$name/new-$seed")
    slow=$(grep -c 'ended with status 124' "$work/$name/new-$seed")
    echo "mutant $name, seed $seed: $(tail -n 1 "$log"), $wrong of them passed by the baseline ($slow stopped in time)"
    cell=$wrong
    [ "$slow" -eq 0 ] || cell="$wrong+$slow"
    grep -q '^[0-9]* passed, [0-9]* failed$' "$log" || cell="?"
    echo "$cell" >"$work/$name/cell-$seed"
    if [ "$wrong" -gt 0 ]; then found=$((found + 1)); else missed=$((missed + 1)); fi
  done
done

echo
echo "Scenarios of $scenarios that failed and the baseline passed, by rule taken out and seed"
echo "(the baseline's row: the scenarios it failed itself):"
printf '%-18s' mutant
for seed in $seeds; do printf ' %8s' "seed $seed"; done
echo
printf '%-18s' baseline
for seed in $seeds; do printf ' %8s' "$(wc -l <"$work/baseline/differing-$seed")"; done
echo
for name in ${only:-$names}; do
  printf '%-18s' "$name"
  for seed in $seeds; do printf ' %8s' "$(cat "$work/$name/cell-$seed")"; done
  echo
done
echo "$found passed, $missed failed"
[ "$missed" -eq 0 ]
