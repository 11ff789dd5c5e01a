#include "pj_interrupt.h"

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Utils.h>

namespace pjclassic {

namespace {

bool interrupted = false;

void checkInterruptOnce(void*) { R_CheckUserInterrupt(); }

}  // namespace

// R_CheckUserInterrupt would jump to R's top level; run inside R_ToplevelExec
// it only returns FALSE, having taken the interrupt, which is remembered.
bool interruptPending() {
  if (!interrupted && !R_ToplevelExec(checkInterruptOnce, nullptr)) interrupted = true;
  return interrupted;
}

bool takeInterrupt() {
  const bool was = interrupted;
  interrupted = false;
  return was;
}

}  // namespace pjclassic
