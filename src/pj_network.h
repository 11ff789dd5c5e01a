// The library's downloads of grids (PROJ_NETWORK=ON), made by the package
// itself over libcurl so that none can hang R: each transfer gives up when it
// cannot connect, when data stops coming or when it has taken too long, stays
// under the endpoint, and stops at Ctrl-C.
#ifndef CARTEX_PJ_NETWORK_H
#define CARTEX_PJ_NETWORK_H

#include <proj.h>

#include <string>

namespace pjclassic {

// What the transfers of one context share: the URLs they may fetch, the
// certificate bundle, and every remote file the library has open.
struct Network;

// Gives ctx the package's transfers, for URLs under endpoint only, and turns
// the network on; the caller owns the result, which must outlive ctx, and
// releases it with releaseNetwork. Null, leaving the network off, when the
// package was built without libcurl, the library is older than PROJ 7, or
// there is no memory.
Network* useOwnNetwork(PJ_CONTEXT* ctx, const char* endpoint);

// Starts a call of the package's: its downloads together may take a minute
// from now, and a remote file whose read failed fails again at once for the
// rest of the call (the library asks again at every point that needs it);
// null is allowed.
void startCall(Network* network);

// The remote files whose reads failed in the call under way, each as "URL:
// why it first failed", joined by "; "; empty when none. null is allowed.
std::string failedInCall(const Network* network);

// How many of the library's downloads have failed in the process: one that
// fails while it transforms a point is a grid it could not get there.
unsigned long long downloadsFailed();

// Closes the remote files the library opened and never closed (its parsing of
// an answer's headers can throw past its own clean-up). Only while no handle
// made in the context is alive, since none of them can be in use then; null
// is allowed.
void closeLeftovers(Network* network);

// Releases what useOwnNetwork gave, after the context; null is allowed.
void releaseNetwork(Network* network);

}  // namespace pjclassic

#endif
