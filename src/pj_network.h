// The library's downloads of grids (PROJ_NETWORK=ON), made by the package
// itself over libcurl so that none can hang R: each transfer gives up when it
// cannot connect or when data stops coming, and stops at Ctrl-C.
#ifndef CARTEX_PJ_NETWORK_H
#define CARTEX_PJ_NETWORK_H

#include <proj.h>

namespace pjclassic {

// Gives ctx the package's transfers, for URLs under endpoint only, and turns
// the network on. False, leaving the network off, when the package was built
// without libcurl or the library is older than PROJ 7.
bool useOwnNetwork(PJ_CONTEXT* ctx, const char* endpoint);

}  // namespace pjclassic

#endif
