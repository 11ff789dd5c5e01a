#include "Cartex.h"

const char* toConstChar(const Rcpp::String& s) { return s.get_cstring(); }

Projection makeProjection(const Rcpp::String& definition) {
  return Projection(pjclassic::pj_init_plus(toConstChar(definition)));
}
