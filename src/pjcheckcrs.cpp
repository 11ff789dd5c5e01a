/*
 * Tells whether a definition can be set up, keeping only yes or no.
 */
#include "Cartex.h"
#include "setups.h"

bool pjcheckcrs(const Rcpp::String& crs) {
  Call call;
  return makeProjection(crs) != nullptr;
}
