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

// The NUL-terminated text of s; valid only while s lives.
const char* toConstChar(const Rcpp::String& s);

#endif
