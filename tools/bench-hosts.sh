#!/bin/sh
# make bench-hosts: brings up three simulated hosts with Slurm on two of them
# (tools/hosts.sh), runs bench/hosts.R (speedup over hosts and workers) and
# bench/hosts-overhead.R (each engine's cost per task) on their head, and takes
# them down again, on failure too. An argument is the number of points.
set -u
cd "$(dirname "$0")/.."
LIBS="$(pwd)/.lib:$(pwd)/.lib-hosts"
# clustermq, measured beside the others (Debian does not package it either).
sh tools/hosts-deps.sh mirai clustermq || exit 1
trap 'tools/hosts.sh down >/dev/null 2>&1' EXIT
trap 'exit 130' INT TERM
tools/hosts.sh leftovers >/dev/null 2>&1 || tools/hosts.sh down
tools/hosts.sh up 3 2 || exit 1
status=0
tools/hosts.sh run env R_LIBS="$LIBS" Rscript --vanilla bench/hosts.R "${1:-}" || status=1
tools/hosts.sh run env R_LIBS="$LIBS" Rscript --vanilla bench/hosts-overhead.R || status=1
tools/hosts.sh down || status=1
exit $status
