#include "Cartex.h"

bool pjcheckcrs(Rcpp::String crs) { return makeProjection(crs) != nullptr; }
