#include "Cartex.h"
#include "setups.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Points transformed at a time: few enough that each piece stays in cache
// between the passes over it and that Ctrl-C is answered within milliseconds,
// many enough that the cost of a piece vanishes.
const R_xlen_t kChunkPoints = 1 << 16;

// The answer when a definition cannot be set up.
Rcpp::NumericMatrix fallbackResult() { return Rcpp::NumericMatrix(1, 1); }

// An n x 2 double matrix, not filled. Run under unwindProtect, a failed
// allocation unwinds the C++ frames, releasing the handles, before R's error.
SEXP allocatePoints(void* n) {
  return Rf_allocMatrix(REALSXP, *static_cast<int*>(n), 2);
}

// Gives a point with a missing coordinate (NA or NaN) R's NA in both columns,
// and any other point that did not come back as two finite numbers, or whose
// input was infinite, Inf in both: what the library leaves for such points
// (NaN, -Inf, half a point, even a real place for a missing one) is no answer.
void settleUnusable(const double* x_in, const double* y_in, double* x_out, double* y_out,
                    R_xlen_t n) {
  for (R_xlen_t i = 0; i < n; ++i) {
    if (std::isfinite(x_out[i]) && std::isfinite(y_out[i]) && std::isfinite(x_in[i]) &&
        std::isfinite(y_in[i])) {
      continue;
    }
    const bool missing = std::isnan(x_in[i]) || std::isnan(y_in[i]);
    x_out[i] = y_out[i] = missing ? NA_REAL : R_PosInf;
  }
}

// Makes every point unusable, as settleUnusable answers for such points.
void failPoints(const double* x_in, const double* y_in, double* x_out, double* y_out,
                R_xlen_t n) {
  std::fill(x_out, x_out + n, R_PosInf);
  std::fill(y_out, y_out + n, R_PosInf);
  settleUnusable(x_in, y_in, x_out, y_out, n);
}

}  // namespace

bool transformPoints(Setup* setup, const double* x, const double* y, R_xlen_t n, double* X,
                     double* Y) {
  bool call_failed = false;
  for (R_xlen_t start = 0; start < n; start += kChunkPoints) {
    const R_xlen_t count = std::min(kChunkPoints, n - start);
    double* const xs = X + start;
    double* const ys = Y + start;
    std::copy(x + start, x + start + count, xs);
    std::copy(y + start, y + start + count, ys);
    const bool failed =
        pjclassic::pj_transform(setup->from.get(), setup->to.get(), count, xs, ys) != 0;
    throwIfInterrupted();
    // A grid that fails at a point of this piece fails the pieces before too
    // (the later ones fail in the library call).
    if (failed && !call_failed) failPoints(x, y, X, Y, start);
    call_failed = call_failed || failed;
    settleUnusable(x + start, y + start, xs, ys, count);
    Rcpp::checkUserInterrupt();
  }
  return call_failed;
}

Rcpp::NumericMatrix pjtransform3(const Rcpp::NumericVector& x, const Rcpp::NumericVector& y,
                                 const Rcpp::String& src, const Rcpp::String& dst) {
  const R_xlen_t n = x.size();
  Call call;
  Setup setup = takeSetup(src, dst);
  if (!setup.from || !setup.to) return fallbackResult();

  // The result's two columns are the working arrays: each piece of x and y is
  // copied in, transformed in place and checked while it is in cache. The
  // caller's vectors are only read.
  int rows = static_cast<int>(n);
  Rcpp::NumericMatrix result(Rcpp::unwindProtect(allocatePoints, &rows));
  double* const X = result.begin();
  const bool call_failed = transformPoints(&setup, x.begin(), y.begin(), n, X, X + n);
  // A pair whose operation failed is set up anew by the next call; so is one
  // whose call an interrupt or an error ended, which never gets here.
  if (!call_failed) keepSetup(src, dst, std::move(setup));
  return result;
}
