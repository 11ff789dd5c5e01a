#!/bin/sh
# make cran-check: builds the source package and runs R CMD check --as-cran on
# it as CRAN's machines run it: as a user other than root (made once when run
# as root), in an environment of its own with NOT_CRAN unset, no cs2cs (nor
# PROJ's other programs) on PATH, on 2 cores, with the settings of CRAN's
# incoming checks (tools/cran-check.Renviron) but for their remote part, and
# the PDF manual. Fails on any ERROR or WARNING and on any NOTE but those a
# development version must show on an offline machine: the incoming check's
# "Maintainer: ..." with "Version contains large components (...)", and the
# offline clock's "unable to verify current time".
# The check's folder is kept in Cartex-cran.Rcheck/ at the top of the
# checkout (ignored by git and by R CMD build) until the next run.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
user=cartex-check
proj_programs="cs2cs cct gie geod invgeod proj invproj projinfo projsync"
. "$top/tools/rd4pdf.sh"

if [ "$(id -u)" -eq 0 ]; then
  id "$user" >/dev/null 2>&1 ||
    useradd --system --create-home --home-dir "/var/lib/$user" --shell /bin/sh "$user"
  home=$(getent passwd "$user" | cut -d: -f6)
else
  user=$(id -un)
  home=$HOME
fi

# Runs a command as the checking user.
as_user() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$user" -- "$@"; else "$@"; fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/cartex-cran.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/bin" "$work/check" "$work/tmp"
cp "$top/tools/cran-check.Renviron" "$work/check.Renviron"

# A PATH with every program of this one but PROJ's own.
saved_ifs=$IFS
IFS=:
for dir in $PATH; do
  IFS=$saved_ifs
  for program in "$dir"/*; do
    name=${program##*/}
    case " $proj_programs " in *" $name "*) continue ;; esac
    if [ -x "$program" ] && [ ! -e "$work/bin/$name" ]; then ln -s "$program" "$work/bin/$name"; fi
  done
done
IFS=$saved_ifs
if [ "$(as_user id -u)" -eq 0 ]; then
  echo "cran-check: the check would run as root" >&2
  exit 1
fi
if PATH="$work/bin" command -v cs2cs >/dev/null 2>&1; then
  echo "cran-check: cs2cs is still on the checking PATH" >&2
  exit 1
fi

# Two cores, as CRAN's check machines give a package; make uses both for the
# two builds of the package (the one that builds the guides, the check's).
pin=""
if command -v taskset >/dev/null 2>&1 && [ "$(nproc)" -gt 2 ]; then pin="taskset -c 0,1"; fi

echo "Building the source package and its guides"
start=$(date +%s)
(cd "$work" && MAKEFLAGS=-j2 $pin R CMD build --no-manual "$top" >build.log 2>&1) ||
  { cat "$work/build.log"; exit 1; }
echo "The build took $(($(date +%s) - start)) s"
tarball=$(ls "$work"/Cartex_*.tar.gz)
chown -R "$user" "$work/check" "$work/tmp" "$tarball" 2>/dev/null || true

echo "R CMD check --as-cran as $user, NOT_CRAN unset, no cs2cs on PATH, 2 cores"
start=$(date +%s)
{
  cd "$work"
  if as_user env -i HOME="$home" USER="$user" LOGNAME="$user" PATH="$work/bin" LANG=C.UTF-8 \
    TMPDIR="$work/tmp" R_CHECK_ENVIRON="$work/check.Renviron" R_RD4PDF="$rd4pdf" MAKEFLAGS=-j2 \
    $pin R CMD check --as-cran --output="$work/check" "$tarball" 2>&1; then
    echo 0 >"$work/rc"
  else
    echo $? >"$work/rc"
  fi
} | tee "$work/check.out"
echo "The check took $(($(date +%s) - start)) s"

rm -rf "$top/Cartex-cran.Rcheck"
cp -r "$work/check/Cartex.Rcheck" "$top/Cartex-cran.Rcheck" 2>/dev/null || true
log="$top/Cartex-cran.Rcheck/00check.log"
status=$(sed -n 's/^Status: //p' "$log" 2>/dev/null)
# The tests' own time: the elapsed seconds of the proc.time() that ends their output.
rout="$top/Cartex-cran.Rcheck/tests/testthat.Rout"
[ -f "$rout" ] || rout="$rout.fail"
echo "The tests took $(awk 'found { print $3 " s"; exit } /user +system +elapsed/ { found = 1 }' "$rout" 2>/dev/null)"
# The lines of every NOTE that are not among those expected offline.
unexpected=$(awk '
  /^\* / { in_note = / NOTE$/; next }
  /^Status: / { in_note = 0 }
  in_note && NF && !/^(Maintainer: |Version contains large components |unable to verify current time$)/' "$log" 2>/dev/null)
if [ "$(cat "$work/rc")" = 0 ] && [ -n "$status" ] && [ -z "$unexpected" ] &&
  ! echo "$status" | grep -qE "ERROR|WARNING"; then
  echo "cran-check: passed (Status: $status)"
else
  [ -z "$unexpected" ] || printf 'Notes not expected offline:\n%s\n' "$unexpected" >&2
  echo "cran-check: failed (Status: $status): see Cartex-cran.Rcheck/00check.log" >&2
  exit 1
fi
