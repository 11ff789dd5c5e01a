// R objects become the operations' argument types here rather than through
// Rcpp::as, whose messages differ, which takes the first of several strings
// without complaint, and which misreads character(0). Every R call that may
// raise an R error runs under Rcpp::unwindProtect, so that the error unwinds
// the C++ frames (releasing what they hold) instead of jumping over them.
#ifndef CARTEX_ARGUMENTS_H
#define CARTEX_ARGUMENTS_H

#include <Rcpp.h>

// Throws Rcpp::not_compatible unless x is a vector that asNumericVector
// takes; converts nothing.
void checkNumeric(SEXP x);

// Refuses more points than a matrix can have rows, and a y shorter than x,
// reading only the lengths, so that a long (ALTREP) x is refused before it is
// ever materialised.
void checkLengths(SEXP x, SEXP y);

// At most the first n values of x as doubles: a double vector as it is (or,
// when it is a compact sequence longer than n, its first n values);
// logical, integer, complex and raw vectors as a new double copy of their
// first n values. A factor, or any other type, throws Rcpp::not_compatible.
Rcpp::NumericVector asNumericVector(SEXP x, R_xlen_t n);

// The one element of a character vector of length 1 in the encoding the
// library expects (native, UTF-8 on Windows; bytes as they are), NA read as
// "NA"; anything else throws Rcpp::not_compatible.
Rcpp::String asString(SEXP x);

#endif
