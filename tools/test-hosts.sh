#!/bin/sh
# make test-hosts: brings up three simulated hosts with Slurm on them
# (tools/hosts.sh), runs the across-machines tests (tests/hosts: the README's
# across-machines recipes among them) on the hosts' head, and takes the hosts
# down again, on failure too. Counts leftovers of the hosts as a failure.
# The last line is "N passed, N failed".
set -u
cd "$(dirname "$0")/.."
LIBS="$(pwd)/.lib:$(pwd)/.lib-hosts"
. tools/results.sh

sh tools/hosts-deps.sh || { echo "0 passed, 1 failed"; exit 1; }

log=$(mktemp)
trap 'tools/hosts.sh down >/dev/null 2>&1; rm -f "$log"' EXIT
trap 'exit 130' INT TERM
tools/hosts.sh leftovers >/dev/null 2>&1 || tools/hosts.sh down
if tools/hosts.sh up 3 3; then
  # The suite's own count goes into the sum below, not on the screen.
  tools/hosts.sh run env R_LIBS="$LIBS" NOT_CRAN=true Rscript --vanilla tools/run-tests.R "" tests/hosts 2>&1 |
    tee "$log" | grep -vE "$result_pattern"
else
  echo "0 passed, 1 failed" >"$log"
fi
tools/hosts.sh down
left=0
tools/hosts.sh leftovers || left=1

read_results "$log" last
failed=$((failed + left))
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
