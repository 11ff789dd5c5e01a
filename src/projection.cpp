/*
 * Turns definitions into owned handles and raises a pending interrupt as an exception.
 */
#include "projection.h"

#include "Cartex.h"
#include "pj_interrupt.h"

const char* toConstChar(const Rcpp::String& s) { return s.get_cstring(); }

void throwIfInterrupted() {
  if (pjclassic::takeInterrupt()) throw Rcpp::internal::InterruptedException();
}

ProjectionPtr makeProjection(const Rcpp::String& definition) {
  ProjectionPtr pj(pjclassic::pj_init_plus(toConstChar(definition)));
  // Checked once pj owns the handle, so a throw still frees it.
  throwIfInterrupted();
  return pj;
}
