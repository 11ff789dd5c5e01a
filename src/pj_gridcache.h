// The library's cache of downloaded grid pieces (cache.db, PROJ 7 on), which
// it reads back at the length stored for each piece without checking that
// length against the piece's place in the file. A piece shorter than its
// place (written by another program, or by a build that took a short answer)
// is read past its end: coordinates from bytes that never came, or a read
// outside the piece's memory.
#ifndef CARTEX_PJ_GRIDCACHE_H
#define CARTEX_PJ_GRIDCACHE_H

#include <proj.h>

namespace pjclassic {

// Marks as invalidated, as the library itself marks the pieces of a file that
// changed on its server, every piece in ctx's cache.db whose length is not
// the one its offset and its file's size give, so that the library fetches it
// again. Nothing when the cache file does not exist, is as the last look
// left it, is busy past 1.5 s, or the package was built without SQLite or
// against PROJ before 7.1.
void dropMisfitPieces(PJ_CONTEXT* ctx);

}  // namespace pjclassic

#endif
