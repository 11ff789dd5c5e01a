// R objects become the operations' argument types here rather than through
// Rcpp::as, whose messages differ, which takes the first of several strings
// without complaint, and which misreads character(0).
#ifndef CARTEX_ARGUMENTS_H
#define CARTEX_ARGUMENTS_H

#include <Rcpp.h>

// A double vector as it is; logical, integer, complex and raw vectors as a new
// double copy; anything else throws Rcpp::not_compatible.
Rcpp::NumericVector asNumericVector(SEXP x);

// The one element of a character vector of length 1, NA read as "NA"; anything
// else throws Rcpp::not_compatible.
Rcpp::String asString(SEXP x);

#endif
