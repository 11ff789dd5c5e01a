#include "arguments.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "os.h"

namespace {

struct Conversion {
  SEXP x;
  R_xlen_t n;
};

// A new vector of x's type holding its first n values, read without
// expanding x when it is a compact (ALTREP) sequence.
SEXP firstValues(SEXP x, R_xlen_t n) {
  SEXP head = Rf_allocVector(TYPEOF(x), n);
  switch (TYPEOF(x)) {
    case REALSXP:
      REAL_GET_REGION(x, 0, n, REAL(head));
      break;
    case INTSXP:
      INTEGER_GET_REGION(x, 0, n, INTEGER(head));
      break;
    case LGLSXP:
      LOGICAL_GET_REGION(x, 0, n, LOGICAL(head));
      break;
    case CPLXSXP:
      std::memcpy(COMPLEX(head), COMPLEX(x), n * sizeof(Rcomplex));
      break;
    default:  // RAWSXP
      std::memcpy(RAW(head), RAW(x), n);
  }
  return head;
}

// Run under unwindProtect: allocation, coercion (whose warnings are errors
// under options(warn = 2)) and expanding a compact sequence may raise errors.
SEXP toDoubles(void* data) {
  const Conversion* conversion = static_cast<Conversion*>(data);
  SEXP x = conversion->x;
  const R_xlen_t n = std::min(conversion->n, Rf_xlength(x));
  if (TYPEOF(x) == REALSXP && (n == Rf_xlength(x) || !ALTREP(x))) {
    REAL(x);  // expands a compact sequence here rather than in Rcpp's hands
    return x;
  }
  SEXP head = PROTECT(n == Rf_xlength(x) ? x : firstValues(x, n));
  SEXP doubles = Rf_coerceVector(head, REALSXP);
  UNPROTECT(1);
  return doubles;
}

// The library reads definitions (and the paths in them) in the native encoding
// on POSIX systems and in UTF-8 on Windows, whatever its code page.
SEXP toLibraryText(void* element) {
  SEXP text = static_cast<SEXP>(element);
  if (text == NA_STRING || Rf_getCharCE(text) == CE_BYTES) return text;
  if (os::kLibraryTextIsUtf8) return Rf_mkCharCE(Rf_translateCharUTF8(text), CE_UTF8);
  return Rf_mkChar(Rf_translateChar(text));
}

bool isAscii(const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void checkNumeric(SEXP x) {
  // A factor's values are level codes, not coordinates.
  if (Rf_isFactor(x)) throw Rcpp::not_compatible("not compatible with requested type");
  switch (TYPEOF(x)) {
    case REALSXP:
    case LGLSXP:
    case INTSXP:
    case CPLXSXP:
    case RAWSXP:
      return;
    default:
      throw Rcpp::not_compatible("not compatible with requested type");
  }
}

Rcpp::NumericVector asNumericVector(SEXP x, R_xlen_t n) {
  checkNumeric(x);
  // Doubles in memory are read as they are; nothing can raise an R error.
  if (TYPEOF(x) == REALSXP && !ALTREP(x)) return Rcpp::NumericVector(x);
  Conversion conversion = {x, n};
  return Rcpp::NumericVector(Rcpp::unwindProtect(toDoubles, &conversion));
}

Rcpp::String asString(SEXP x) {
  if (TYPEOF(x) != STRSXP) throw Rcpp::not_compatible("expecting a string");
  if (Rf_xlength(x) != 1) throw Rcpp::not_compatible("expecting a single value");
  // ASCII text is the same in every encoding: nothing to translate.
  SEXP text = STRING_ELT(x, 0);
  if (isAscii(CHAR(text))) return Rcpp::String(text);
  return Rcpp::String(Rcpp::unwindProtect(toLibraryText, text));
}

void checkLengths(SEXP x, SEXP y) {
  const R_xlen_t n = Rf_xlength(x);
  if (n > INT_MAX) {
    Rcpp::stop("x has %d points, more than the %d rows a matrix can have", n, INT_MAX);
  }
  if (Rf_xlength(y) < n) {
    Rcpp::stop("y has %d values but x has %d: each point needs both coordinates",
               Rf_xlength(y), n);
  }
}
