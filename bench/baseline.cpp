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

// What PROJ costs for +init=epsg: definitions set up as Cartex set them up
// before it made pairs on one geographic system from the database: a context
// of its own with PROJ 4 init rules, the legacy systems and the operation
// between them. The context is kept, as Cartex keeps its own. One point,
// degrees in and out as cs2cs turns them.
// [[Rcpp::export]]
Rcpp::NumericVector legacy_transform_point(double x, double y, std::string src,
                                           std::string dst) {
  static PJ_CONTEXT* ctx = nullptr;
  if (ctx == nullptr) {
    ctx = proj_context_create();
    proj_log_level(ctx, PJ_LOG_NONE);
    proj_context_use_proj4_init_rules(ctx, 1);
  }
  PJ* from = proj_create(ctx, (src + " +type=crs").c_str());
  PJ* to = proj_create(ctx, (dst + " +type=crs").c_str());
  PJ* op = proj_create_crs_to_crs_from_pj(ctx, from, to, nullptr, nullptr);
  // Degrees as cs2cs hands them to a system whose axes are in degrees.
  const double degree = 0.017453292519943295;
  PJ_COORD point = proj_coord(x * degree / degree, y * degree / degree, 0, 0);
  point = proj_trans(op, PJ_FWD, point);
  proj_destroy(op);
  proj_destroy(to);
  proj_destroy(from);
  return Rcpp::NumericVector::create(point.xy.x, point.xy.y);
}
