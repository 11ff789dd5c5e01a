#!/bin/sh
# Builds Cartex with AddressSanitizer and UndefinedBehaviorSanitizer into
# .lib-asan/ (through a Makevars of its own, so the user's is untouched) and
# runs the whole test suite on that build. R itself is not instrumented, so the
# sanitizer runtimes are preloaded, and leak detection is off because R does
# not free everything at exit. Any report fails the run.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
lib="$top/.lib-asan"
reports="$lib/reports"
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"

. "$top/tools/makevars.sh"
mkdir -p "$lib"
write_makevars "$lib/Makevars" "$flags"
echo "LDFLAGS = -fsanitize=address,undefined" >>"$lib/Makevars"

cd "$top"
# The instrumented library cannot be loaded by an R without the runtimes, so
# the install does not try.
R_MAKEVARS_USER="$lib/Makevars" R CMD INSTALL --preclean --clean --no-test-load \
  -l "$lib" . >"$lib/install.log" 2>&1 || { cat "$lib/install.log"; exit 1; }

compiler=$(R CMD config CXX | cut -d' ' -f1)
rm -rf "$reports"
mkdir -p "$reports"
LD_PRELOAD="$($compiler -print-file-name=libasan.so) $($compiler -print-file-name=libubsan.so)" \
ASAN_OPTIONS="detect_leaks=0:log_path=$reports/asan" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" \
R_LIBS="$lib" NOT_CRAN=true Rscript --vanilla tools/run-tests.R
status=$?

if [ -n "$(ls -A "$reports")" ]; then
  cat "$reports"/*
  echo "Sanitizer reports above." >&2
  exit 1
fi
exit $status
