// The functions R reaches through .Call, in the form Rcpp's attributes generate:
// the random-number scope, the arguments converted, the result wrapped, and any
// exception turned into an R error (or, for an interrupt, R's own handling).
#include "Cartex.h"
#include "arguments.h"

RcppExport SEXP Cartex_pjtransform3(SEXP xSEXP, SEXP ySEXP, SEXP srcSEXP, SEXP dstSEXP) {
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    // Types first, then lengths, and only then is anything converted, so that
    // a short y is refused before a long x is materialised.
    checkNumeric(xSEXP);
    checkNumeric(ySEXP);
    Rcpp::String src = asString(srcSEXP);
    Rcpp::String dst = asString(dstSEXP);
    checkLengths(xSEXP, ySEXP);
    // Only the first length(x) values of y are read.
    Rcpp::NumericVector x = asNumericVector(xSEXP, Rf_xlength(xSEXP));
    Rcpp::NumericVector y = asNumericVector(ySEXP, Rf_xlength(xSEXP));
    rcpp_result_gen = Rcpp::wrap(pjtransform3(x, y, src, dst));
    return rcpp_result_gen;
END_RCPP
}

RcppExport SEXP Cartex_pjcheckcrs(SEXP crsSEXP) {
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::String crs = asString(crsSEXP);
    rcpp_result_gen = Rcpp::wrap(pjcheckcrs(crs));
    return rcpp_result_gen;
END_RCPP
}

RcppExport SEXP Cartex_pjexplain(SEXP srcSEXP, SEXP dstSEXP, SEXP xSEXP, SEXP ySEXP) {
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::String src = asString(srcSEXP);
    if (Rf_isNull(dstSEXP)) {
        rcpp_result_gen = pjexplainCrs(src);
        return rcpp_result_gen;
    }
    checkNumeric(xSEXP);
    checkNumeric(ySEXP);
    Rcpp::String dst = asString(dstSEXP);
    checkLengths(xSEXP, ySEXP);
    Rcpp::NumericVector x = asNumericVector(xSEXP, Rf_xlength(xSEXP));
    Rcpp::NumericVector y = asNumericVector(ySEXP, Rf_xlength(xSEXP));
    rcpp_result_gen = pjexplainPair(src, dst, x, y);
    return rcpp_result_gen;
END_RCPP
}

RcppExport SEXP Cartex_pjlibrary() {
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    rcpp_result_gen = pjlibrary();
    return rcpp_result_gen;
END_RCPP
}
