#!/bin/sh
# make cran-check: builds the source package and runs R CMD check --as-cran on
# it as CRAN's machines run it: as a user other than root (made once when run
# as root), in an environment of its own with NOT_CRAN unset, no cs2cs (nor
# PROJ's other programs) on PATH, on 2 cores, with the settings of CRAN's
# incoming checks (tools/cran-check.Renviron). Fails on any ERROR or WARNING
# and on any NOTE but the offline clock's ("unable to verify current time").
# The check's folder is kept in Cartex-cran.Rcheck/ at the top of the
# checkout (ignored by git and by R CMD build) until the next run.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
user=cartex-check
proj_programs="cs2cs cct gie geod invgeod proj invproj projinfo projsync"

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

echo "Building the source package"
(cd "$work" && R CMD build --no-manual "$top" >build.log 2>&1) || { cat "$work/build.log"; exit 1; }
tarball=$(ls "$work"/Cartex_*.tar.gz)
chown -R "$user" "$work/check" "$work/tmp" "$tarball" 2>/dev/null || true

# Two cores, as CRAN's check machines give a package.
pin=""
if command -v taskset >/dev/null 2>&1 && [ "$(nproc)" -gt 2 ]; then pin="taskset -c 0,1"; fi

echo "R CMD check --as-cran as $user, NOT_CRAN unset, no cs2cs on PATH, 2 cores"
start=$(date +%s)
{
  cd "$work"
  if as_user env -i HOME="$home" USER="$user" LOGNAME="$user" PATH="$work/bin" LANG=C.UTF-8 \
    TMPDIR="$work/tmp" R_CHECK_ENVIRON="$work/check.Renviron" \
    $pin R CMD check --as-cran --no-manual --output="$work/check" "$tarball" 2>&1; then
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
if [ "$(cat "$work/rc")" = 0 ] && { [ "$status" = OK ] ||
  { [ "$status" = "1 NOTE" ] && grep -q "^unable to verify current time$" "$log"; }; }; then
  echo "cran-check: passed (Status: $status)"
else
  echo "cran-check: failed (Status: $status): see Cartex-cran.Rcheck/00check.log" >&2
  exit 1
fi
