// The classic PROJ 4 calls that Cartex is written against, rebuilt over the
// current interface (proj.h), which no longer has them. They live in their own
// namespace so that they never collide with symbols of the installed library.
//
// Everything here works in a context of the bridge's own, set up as the classic
// library's default context was: silent unless PROJ_DEBUG is set, +init= read
// with the legacy rules, only regular files opened, and no network unless the
// user's PROJ_NETWORK turns it on. The library's shared default context, which
// other packages use, is never touched.
#ifndef CARTEX_PJ_CLASSIC_H
#define CARTEX_PJ_CLASSIC_H

struct PJconsts;     // the library's PJ
struct PJ_OBJ_LIST;  // the library's list of objects

namespace pjclassic {

struct Projection;
typedef Projection* projPJ;

// Sets up a coordinate reference system from "+key=value" tokens read as the
// classic library read them; null when there is no token or the library cannot
// make a coordinate reference system of them. The caller owns the handle and
// releases it with pj_free. partner, when not null, is the definition of the
// other system of a transformation (partner_first: its source, whose grids
// the library reads first): a grid list this one names as an +init= section
// of partner does goes to the library as written, so that it sees the one
// grid on both sides (and lets the two cancel), as it does when both name it
// in the same way.
projPJ pj_init_plus(const char* definition, const char* partner = nullptr,
                    bool partner_first = false);

// Another handle on the system pj was set up as, from the same text: for the
// other side of a transformation whose two definitions are the same, which
// cs2cs gives the library twice alike. (Read on its own with pj as partner,
// the second could name its grids otherwise, and the library would not
// find the two the same system.) Null as pj_init_plus.
projPJ pj_init_same(projPJ pj);

// Transforms n points in place. Geographic systems (a system bound to WGS 84
// by +towgs84 or +nadgrids judged by its base system) take and give degrees,
// turned into and out of their axes' unit as the library's cs2cs turns them,
// so that every point is what cs2cs prints for it. (The classic library took
// radians; the current one takes the axes' unit.) A point the library cannot
// transform comes back as HUGE_VAL; when no operation links the two systems,
// or a grid they need cannot be opened at any point, every point does, and
// so does every point of later calls with the same two handles: the answer
// is then a nonzero status, otherwise 0.
int pj_transform(projPJ src, projPJ dst, long n, double* x, double* y);

// The operation pj_transform uses from src to dst, made now as it would make
// it when src holds none to dst; null when none links them. src owns it, and
// pj_transform may make it again, so it is asked for again after each.
PJconsts* pj_operation(projPJ src, projPJ dst);

// Every operation the library considers from src to dst when pj_operation
// makes one, those it leaves out for a grid it cannot find included, in its
// order; null when the search fails. The caller owns the list.
PJ_OBJ_LIST* pj_candidates(projPJ src, projPJ dst);

// Releases a handle from pj_init_plus; null is allowed.
void pj_free(projPJ pj);

// Whether a handle made now would be made in the context that the live ones
// were made in: the settings it was made with hold, and no file or folder the
// library looked at in it has changed. When not, the caller releases every
// handle it keeps, and the next pj_init_plus makes the context afresh.
bool pj_context_current();

// Releases the bridge's context, as the package is unloaded; every handle must
// have been released before.
void pj_release_context();

// A call of the package's, from pj_begin_call to pj_end_call: the grid
// downloads the library makes in it are bounded together (a minute), a grid
// whose download failed is not asked for again in it, and what libtiff says
// stays off the console.
void pj_begin_call();
void pj_end_call();

}  // namespace pjclassic

#endif
