// The files a definition names, found where the library will find them before
// it reads them, so that what it reads is what this call's settings find.
#ifndef CARTEX_PJ_LOOKUP_H
#define CARTEX_PJ_LOOKUP_H

#include <proj.h>

#include <string>

namespace pjclassic {

// The +init= value "file:section", its file named by the full path where the
// library finds it in ctx (or kept when the library reads it from its
// database: epsg and IGNF without such a file). False when there is no such
// file, when a folder, FIFO or device has its name (on which the library's
// own look-up for epsg and IGNF would wait), or when the library would not
// find the section or not read it in bounded time (initSectionFits).
//
// The library keeps every section it has read, for the whole process and
// every context, under the value as written; under a full path, a section read
// from one folder never answers for another folder, another package's search
// path, or a file since deleted.
bool locateInit(PJ_CONTEXT* ctx, std::string* value);

// The +nadgrids= or +geoidgrids= list, each grid named by its full path where
// the library finds it in ctx, a missing optional grid ("@name") dropped (and
// the list emptied when none is left); *missing set when a grid that is not
// optional is missing. PROJ 6 keeps every grid it has found, for the whole
// process, under the name as written, and reads it from there ever after;
// later releases look again (and the bridge catches a grid that fails at the
// first point), so this leaves the list as it is.
void locateGrids(PJ_CONTEXT* ctx, std::string* value, bool* missing);

}  // namespace pjclassic

#endif
