#!/bin/sh
# Builds the source package in a scratch folder and runs R CMD check --as-cran
# on it. The check's folder, with the 00check.log that R CMD check names, is
# kept in Cartex.Rcheck/ at the top of the checkout (ignored by git and by
# R CMD build) until the next check.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/rd4pdf.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
R CMD build --no-manual "$top" >build.log 2>&1 || { cat build.log; exit 1; }
rm -rf "$top/Cartex.Rcheck"
R_RD4PDF="$rd4pdf" R CMD check --as-cran --output="$top" Cartex_*.tar.gz
