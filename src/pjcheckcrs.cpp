#include "Cartex.h"
#include "projection.h"

bool pjcheckcrs(const Rcpp::String& crs) {
  Call call;
  return makeProjection(crs) != nullptr;
}
