#include "arguments.h"

namespace {

SEXP coerceToDouble(void* x) { return Rf_coerceVector(static_cast<SEXP>(x), REALSXP); }

}  // namespace

Rcpp::NumericVector asNumericVector(SEXP x) {
  switch (TYPEOF(x)) {
    case REALSXP:
      return Rcpp::NumericVector(x);
    case LGLSXP:
    case INTSXP:
    case CPLXSXP:
    case RAWSXP:
      // Coercion may warn, and under options(warn = 2) that is an R error:
      // unwindProtect carries it across the C++ frames instead of jumping them.
      return Rcpp::NumericVector(Rcpp::unwindProtect(coerceToDouble, x));
    default:
      throw Rcpp::not_compatible("not compatible with requested type");
  }
}

Rcpp::String asString(SEXP x) {
  if (TYPEOF(x) != STRSXP) throw Rcpp::not_compatible("expecting a string");
  if (Rf_xlength(x) != 1) throw Rcpp::not_compatible("expecting a single value");
  return Rcpp::String(STRING_ELT(x, 0));
}
