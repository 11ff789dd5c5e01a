// The library context that every bridge call works in.
#ifndef CARTEX_PJ_CONTEXT_H
#define CARTEX_PJ_CONTEXT_H

#include <proj.h>

namespace pjclassic {

// The bridge's own context, made on first use and kept until the package is
// unloaded (pj_release_context), as the classic library kept its default
// context; never the shared PJ_DEFAULT_CTX that other packages set up. Throws
// std::bad_alloc when the library cannot make one.
PJ_CONTEXT* context();

}  // namespace pjclassic

#endif
