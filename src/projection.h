// What the two operations share: a system set up from a definition, released
// on every way out of the call that made it.
#ifndef CARTEX_PROJECTION_H
#define CARTEX_PROJECTION_H

#include <Rcpp.h>

#include <memory>

#include "pj_classic.h"

struct ProjectionDeleter {
  void operator()(pjclassic::projPJ pj) const { pjclassic::pj_free(pj); }
};
typedef std::unique_ptr<pjclassic::Projection, ProjectionDeleter> ProjectionPtr;

// Sets up a system from a definition; null when the library cannot.
ProjectionPtr makeProjection(const Rcpp::String& definition);

// Raises R's interrupt when Ctrl-C stopped the library's reading of a file or
// one of its downloads during the library call that has just returned.
void throwIfInterrupted();

#endif
