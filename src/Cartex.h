// The package's two operations over PROJ and what they share.
#ifndef CARTEX_H
#define CARTEX_H

#include <Rcpp.h>

#include <memory>

#include "pj_classic.h"

// Transforms the points (x[i], y[i]), i < n = x.size() <= y.size() (which
// checkLengths makes sure of), from system src to system dst: an n x 2
// matrix, degrees for geographic systems, NA in both columns for a point with
// a missing coordinate and Inf in both for one the library cannot transform;
// the 1 x 1 matrix holding 0 when either definition cannot be set up.
Rcpp::NumericMatrix pjtransform3(Rcpp::NumericVector x, Rcpp::NumericVector y,
                                 Rcpp::String src, Rcpp::String dst);

// Refuses more points than a matrix can have rows, and a y shorter than x,
// reading only the lengths, so that a long (ALTREP) x is refused before it is
// ever materialised.
void checkLengths(SEXP x, SEXP y);

// Whether the library can set up a system from the definition crs.
bool pjcheckcrs(Rcpp::String crs);

// The NUL-terminated text of s; valid only while s lives.
const char* toConstChar(const Rcpp::String& s);

// A projection handle that releases itself on every way out of a call.
struct ProjectionDeleter {
  void operator()(pjclassic::projPJ pj) const { pjclassic::pj_free(pj); }
};
typedef std::unique_ptr<pjclassic::Projection, ProjectionDeleter> ProjectionPtr;

// Raises R's interrupt when Ctrl-C stopped the library's reading of a file or
// one of its downloads during the library call that has just returned.
void throwIfInterrupted();

// Sets up a system from a definition; null when the library cannot.
ProjectionPtr makeProjection(const Rcpp::String& definition);

#endif
