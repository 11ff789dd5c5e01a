#include "Cartex.h"

const char* toConstChar(const Rcpp::String& s) { return s.get_cstring(); }

ProjectionPtr makeProjection(const Rcpp::String& definition) {
  return ProjectionPtr(pjclassic::pj_init_plus(toConstChar(definition)));
}
