#include "Cartex.h"
#include "projection.h"

bool pjcheckcrs(Rcpp::String crs) { return makeProjection(crs) != nullptr; }
