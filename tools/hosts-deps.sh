#!/bin/sh
# What the across-machines tests and benchmark need beyond `make deps`: R
# packages that Debian does not package, from CRAN into .lib-hosts/ (by
# default mirai, with nanonext; the benchmark names clustermq too).
# The Debian packages (openssh-server, Slurm, munge) tools/hosts.sh installs.
#   tools/hosts-deps.sh [PACKAGE ...]
set -u
cd "$(dirname "$0")/.."
LIBS="$(pwd)/.lib:$(pwd)/.lib-hosts"
[ $# -gt 0 ] || set -- mirai

# Whether R finds package $1 in .lib/ or .lib-hosts/.
have() {
  R_LIBS="$LIBS" Rscript --vanilla -e "quit(status = !requireNamespace('$1', quietly = TRUE))" 2>/dev/null
}

mkdir -p .lib-hosts
for package in "$@"; do
  have "$package" && continue
  echo "Installing $package into .lib-hosts/ (log: .lib-hosts/install.log)"
  # Not --vanilla: the site's profile names the CRAN mirror.
  Rscript -e "install.packages('$package', lib = '.lib-hosts', quiet = TRUE, Ncpus = 2L)" >>.lib-hosts/install.log 2>&1
  have "$package" || { cat .lib-hosts/install.log; exit 1; }
done
