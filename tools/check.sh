#!/bin/sh
# Builds the source package and runs R CMD check --as-cran on it, in a
# scratch folder so that the checkout stays clean.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
R CMD build --no-manual "$top" >build.log 2>&1 || { cat build.log; exit 1; }
R CMD check --as-cran --no-manual Cartex_*.tar.gz
