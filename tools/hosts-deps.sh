#!/bin/sh
# What the across-machines tests and benchmark need beyond `make deps`: mirai
# (with nanonext), which Debian does not package, from CRAN into .lib-hosts/.
# The Debian packages (openssh-server, Slurm, munge) tools/hosts.sh installs.
set -u
cd "$(dirname "$0")/.."
LIBS="$(pwd)/.lib:$(pwd)/.lib-hosts"
R_LIBS="$LIBS" Rscript --vanilla -e 'quit(status = !requireNamespace("mirai", quietly = TRUE))' 2>/dev/null && exit 0
echo "Installing mirai into .lib-hosts/ (log: .lib-hosts/install.log)"
mkdir -p .lib-hosts
# Not --vanilla: the site's profile names the CRAN mirror.
Rscript -e 'install.packages("mirai", lib = ".lib-hosts", quiet = TRUE, Ncpus = 2L)' >.lib-hosts/install.log 2>&1
R_LIBS="$LIBS" Rscript --vanilla -e 'quit(status = !requireNamespace("mirai", quietly = TRUE))' ||
  { cat .lib-hosts/install.log; exit 1; }
