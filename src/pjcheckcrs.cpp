#include "Cartex.h"
#include "projection.h"

bool pjcheckcrs(const Rcpp::String& crs) {
  beginCall();
  return makeProjection(crs) != nullptr;
}
