// What any R function of pjtransform3's shape costs before it does any work:
// an Rcpp entry point taking the same four arguments (Rcpp's attributes give
// it the random-number scope that every Rcpp entry point keeps) and
// returning the points as a 1 x 2 matrix, with no library call at all.
#include <Rcpp.h>

#include <algorithm>

// [[Rcpp::export]]
Rcpp::NumericMatrix entry_point_alone(Rcpp::NumericVector x, Rcpp::NumericVector y,
                                      Rcpp::String src, Rcpp::String dst) {
  Rcpp::NumericMatrix result(Rcpp::no_init(x.size(), 2));
  std::copy(x.begin(), x.end(), result.begin());
  std::copy(y.begin(), y.begin() + x.size(), result.begin() + x.size());
  return result;
}
