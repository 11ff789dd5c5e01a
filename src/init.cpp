// The table of native routines, registered when R loads the package, and the
// release of the kept set-ups and the library context when R unloads it.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include "pj_classic.h"

// From setups.h, which would bring Rcpp's headers (and some 400 kB of
// debug information) into this file for one declaration.
void releaseSetups();

extern "C" {

SEXP Cartex_pjtransform3(SEXP x, SEXP y, SEXP src, SEXP dst);
SEXP Cartex_pjcheckcrs(SEXP crs);
SEXP Cartex_pjexplain(SEXP src, SEXP dst, SEXP x, SEXP y);
SEXP Cartex_pjlibrary();

static const R_CallMethodDef call_methods[] = {
    {"Cartex_pjtransform3", (DL_FUNC)&Cartex_pjtransform3, 4},
    {"Cartex_pjcheckcrs", (DL_FUNC)&Cartex_pjcheckcrs, 1},
    {"Cartex_pjexplain", (DL_FUNC)&Cartex_pjexplain, 4},
    {"Cartex_pjlibrary", (DL_FUNC)&Cartex_pjlibrary, 0},
    {NULL, NULL, 0}};

// Names stay the lookup keys (no R_forceSymbols), so .Call("Cartex_pjcheckcrs")
// works with and without PACKAGE; unregistered symbols are not searched.
void R_init_Cartex(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}

// No call is running when R unloads the library; the set-ups the session
// kept go before the context they were made in.
void R_unload_Cartex(DllInfo*) {
  releaseSetups();
  pjclassic::pj_release_context();
}

}
