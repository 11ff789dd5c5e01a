// What the two operations share: a system set up from a definition, released
// on every way out of the call that made it.
#ifndef CARTEX_SETUPS_H
#define CARTEX_SETUPS_H

#include <Rcpp.h>

#include <memory>

#include "pj_classic.h"

struct ProjectionDeleter {
  void operator()(pjclassic::projPJ pj) const { pjclassic::pj_free(pj); }
};
typedef std::unique_ptr<pjclassic::Projection, ProjectionDeleter> ProjectionPtr;

// Sets up a system from a definition, to be transformed to or from the one
// partner defines when it is given (from it when partner_first); null when
// the library cannot.
ProjectionPtr makeProjection(const Rcpp::String& definition,
                             const Rcpp::String* partner = nullptr, bool partner_first = false);

// Two systems set up for a transformation; the first keeps the operation to
// the second once a transformation has made it.
struct Setup {
  ProjectionPtr from, to;
  bool cache_on = false;  // options(Cartex.cache) when the call took the pair
};

// The pair for src and dst, taken from the session's cache of set-ups when an
// earlier call left it there and nothing it was made from has changed, made
// now otherwise: from null when src cannot be set up (dst is then not looked
// at), to null when dst cannot. The caller owns it until keepSetup.
Setup takeSetup(const Rcpp::String& src, const Rcpp::String& dst);

// Whether takeSetup(src, dst) would now take a kept pair rather than set one
// up afresh. Leaves the cache's order as it is.
bool setupKept(const Rcpp::String& src, const Rcpp::String& dst);

// Leaves a pair that answered a whole call in the cache, as the most
// recently used; the least recently used beyond the cache's size are
// released. A pair taken while options(Cartex.cache = FALSE) is released.
void keepSetup(const Rcpp::String& src, const Rcpp::String& dst, Setup setup);

// Transforms the n points (x[i], y[i]) into (X[i], Y[i]) with setup's pair,
// as pjtransform3 answers them: in pieces, NA for a point with a missing
// coordinate and Inf for one the library cannot transform, every point
// unusable when a grid failed at any of them (then true). Raises R's
// interrupt for Ctrl-C. (pjexplain's points are this call's.)
bool transformPoints(Setup* setup, const double* x, const double* y, R_xlen_t n, double* X,
                     double* Y);

// Releases every pair the cache keeps: when the library's context is to be
// made afresh, and before it is released as the package is unloaded.
void releaseSetups();

// One of the package's calls (pjtransform3, pjcheckcrs, pjexplain), for as
// long as it lives: its downloads are bounded together, and libtiff's
// messages kept off the console (pj_begin_call).
struct Call {
  Call() { pjclassic::pj_begin_call(); }
  ~Call() { pjclassic::pj_end_call(); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
};

// Raises R's interrupt when Ctrl-C stopped the library's reading of a file or
// one of its downloads during the library call that has just returned.
void throwIfInterrupted();

#endif
