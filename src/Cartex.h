// The package's two operations over PROJ.
#ifndef CARTEX_H
#define CARTEX_H

#include <Rcpp.h>

// Transforms the points (x[i], y[i]), i < n = x.size() <= y.size() (which
// checkLengths makes sure of), from system src to system dst: an n x 2
// matrix, degrees for geographic systems, NA in both columns for a point with
// a missing coordinate and Inf in both for one the library cannot transform;
// the 1 x 1 matrix holding 0 when either definition cannot be set up.
Rcpp::NumericMatrix pjtransform3(const Rcpp::NumericVector& x, const Rcpp::NumericVector& y,
                                 const Rcpp::String& src, const Rcpp::String& dst);

// Whether the library can set up a system from the definition crs.
bool pjcheckcrs(const Rcpp::String& crs);

// What pjcheckcrs would do with the definition crs, and why: a list of the
// definition, whether it is set up and the reason when not.
Rcpp::List pjexplainCrs(Rcpp::String crs);

// What pjtransform3 would do with the pair and the points (x[i], y[i]), none
// when x is empty, and why: each definition as pjexplainCrs answers, whether
// the pair is kept or set up afresh, the operation between them, each
// point's result and reason, and the reason when the whole call fails.
Rcpp::List pjexplainPair(Rcpp::String src, Rcpp::String dst, Rcpp::NumericVector x,
                         Rcpp::NumericVector y);

// The PROJ release built with and run with, whether grid downloads were
// built, proj.db and the data folders this call's settings find.
Rcpp::List pjlibrary();

#endif
