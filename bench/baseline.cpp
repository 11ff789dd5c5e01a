// The cheapest stateless use of PROJ that does what pjtransform3 does: both
// systems and the operation made, the points copied once into the result
// matrix and transformed there by proj_trans_generic. Geographic systems are
// in degrees on both sides, as the library's own axes are.
#include <Rcpp.h>
#include <proj.h>

#include <algorithm>

// [[Rcpp::export]]
Rcpp::NumericMatrix baseline_transform(Rcpp::NumericVector x, Rcpp::NumericVector y,
                                       std::string src, std::string dst) {
  PJ_CONTEXT* ctx = PJ_DEFAULT_CTX;
  PJ* from = proj_create(ctx, (src + " +type=crs").c_str());
  PJ* to = proj_create(ctx, (dst + " +type=crs").c_str());
  PJ* op = proj_create_crs_to_crs_from_pj(ctx, from, to, nullptr, nullptr);
  const R_xlen_t n = x.size();
  Rcpp::NumericMatrix result(Rcpp::no_init(n, 2));
  double* X = result.begin();
  double* Y = X + n;
  std::copy(x.begin(), x.end(), X);
  std::copy(y.begin(), y.begin() + n, Y);
  proj_trans_generic(op, PJ_FWD, X, sizeof(double), n, Y, sizeof(double), n,
                     nullptr, 0, 0, nullptr, 0, 0);
  proj_destroy(op);
  proj_destroy(to);
  proj_destroy(from);
  return result;
}
