/*
 * Tests a definition by setting it up, then releases it uncached.
 */
#include "Cartex.h"
#include "projection.h"

bool pjcheckcrs(const Rcpp::String& crs) { return makeProjection(crs) != nullptr; }
