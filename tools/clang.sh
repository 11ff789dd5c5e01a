#!/bin/sh
# Builds Cartex with clang++ and libc++, the compiler and C++ library of R's
# macOS builds, into .lib-clang/ (through a Makevars of its own, so the user's
# is untouched), with -Wall -Wextra -pedantic; shows the warnings in the
# package's own sources, makes sure the shared library links libc++ and not
# libstdc++, and runs the whole test suite on that build. Its last line is
# "N passed, N failed"; a failed build check counts as one failure, and a
# build that fails is "0 passed, 1 failed".
#
# Rcpp is built the same way into .lib-clang/ first (CRAN's source, once), as
# macOS's Rcpp is: Rcpp's runtime hands std::string across its callables
# (the demangler that names an exception's class in the R error), so a Cartex
# on libc++ beside the system's Rcpp on libstdc++ crashes on the first error.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
lib="$top/.lib-clang"
cxx="clang++ -stdlib=libc++"
. "$top/tools/makevars.sh"
. "$top/tools/results.sh"

# The shared libraries that $1 needs, on one line.
needed() {
  echo $(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
}

# Whether $1 links libc++ and not libstdc++.
links_libcxx() {
  case " $(needed "$1") " in
    *libstdc++*) return 1 ;;
    *" libc++.so."*) return 0 ;;
    *) return 1 ;;
  esac
}

# Shows the log $1 of a failed build and ends the run as one failure.
build_failed() {
  cat "$1"
  echo "0 passed, 1 failed"
  exit 1
}

mkdir -p "$lib"
cd "$top"
if ! [ -f "$lib/Rcpp/libs/Rcpp.so" ] || ! links_libcxx "$lib/Rcpp/libs/Rcpp.so"; then
  echo "Building Rcpp into .lib-clang/ with $cxx (once)"
  write_makevars "$lib/Makevars-rcpp" "-g -O2" "$cxx"
  rm -rf "$lib/src"
  mkdir -p "$lib/src"
  # Not --vanilla: the site profile names the CRAN mirror.
  tarball=$(Rscript -e 'cat(download.packages("Rcpp", commandArgs(TRUE), type = "source", quiet = TRUE)[1, 2])' \
    "$lib/src" 2>"$lib/rcpp-download.log") || build_failed "$lib/rcpp-download.log"
  MAKEFLAGS=-j4 R_MAKEVARS_USER="$lib/Makevars-rcpp" R CMD INSTALL --no-multiarch -l "$lib" "$tarball" \
    >"$lib/rcpp-install.log" 2>&1 || build_failed "$lib/rcpp-install.log"
fi
rcpp_version=$(sed -n 's/^Version: //p' "$lib/Rcpp/DESCRIPTION")

# Rcpp's headers are system headers here, so that the warnings shown are the
# package's own.
write_makevars "$lib/Makevars" "-g -O2 -Wall -Wextra -pedantic" "$cxx"
echo "CLINK_CPPFLAGS = -isystem \"$lib/Rcpp/include\"" >>"$lib/Makevars"
echo "Installing Cartex into .lib-clang/ with $cxx, beside Rcpp $rcpp_version built the same way"
R_MAKEVARS_USER="$lib/Makevars" R CMD INSTALL --preclean --clean --no-multiarch \
  -l "$lib" . >"$lib/install.log" 2>&1 || build_failed "$lib/install.log"

failed_checks=0
# Counts a failed build check and says what failed.
fail() {
  echo "$1"
  failed_checks=$((failed_checks + 1))
}

compiles=$(grep -c -- ' -c .*\.cpp' "$lib/install.log")
clang_compiles=$(grep -- ' -c .*\.cpp' "$lib/install.log" | grep -c -- "^$cxx ")
[ "$compiles" -gt 0 ] && [ "$clang_compiles" -eq "$compiles" ] ||
  fail "only $clang_compiles of $compiles sources were compiled with $cxx"
warnings=$(grep -c -E 'warning:|error:' "$lib/install.log")
echo "compiled $compiles sources with $cxx: $warnings warnings"
[ "$warnings" -eq 0 ] || { grep -E -A3 'warning:|error:' "$lib/install.log"; fail "clang warned"; }

for so in "$lib/Cartex/libs/Cartex.so" "$lib/Rcpp/libs/Rcpp.so"; do
  echo "${so#"$lib"/} needs: $(needed "$so")"
  links_libcxx "$so" || fail "${so#"$lib"/} does not link libc++ alone"
done

export R_LIBS="$lib" NOT_CRAN=true
loaded=$(Rscript --vanilla -e 'library(Cartex)' -e 'cat(getLoadedDLLs()[["Rcpp"]][["path"]])')
[ "$loaded" = "$lib/Rcpp/libs/Rcpp.so" ] || fail "Cartex loaded another Rcpp: $loaded"

Rscript --vanilla tools/run-tests.R >"$lib/tests.log" 2>&1
status=$?
grep -v -E "$result_pattern" "$lib/tests.log"
read_results "$lib/tests.log" last
failed=$((failed + failed_checks))
echo "$passed passed, $failed failed"
[ "$status" -eq 0 ] && [ "$failed" -eq 0 ]
