#!/bin/sh
# Runs the test suite with R under valgrind's memcheck, on the package as
# `make install` builds it. Any invalid read or write, or use of an
# uninitialised value, fails the run; the fuzz test is shortened because every
# call is some fifty times slower, and the comparison with cs2cs to the last
# bit is skipped, as valgrind's arithmetic differs there from the processor's.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
log="$top/.lib/valgrind.log"
cd "$top"
CARTEX_FUZZ_ROUNDS=25 CARTEX_VALGRIND=true R_LIBS="$top/.lib" NOT_CRAN=true \
  R -d "valgrind --error-exitcode=1 --track-origins=yes --log-file=$log" \
  --vanilla --no-echo -f tools/run-tests.R
status=$?
grep "ERROR SUMMARY" "$log" | head -1
[ "$status" -eq 0 ] || echo "valgrind found errors, or tests failed: see $log" >&2
exit $status
