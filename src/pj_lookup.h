// The files a definition names, found where the library will find them before
// it reads them, so that what it reads is what this call's settings find.
#ifndef CARTEX_PJ_LOOKUP_H
#define CARTEX_PJ_LOOKUP_H

#include <proj.h>

#include <string>

#include "proj_quirks.h"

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

// The +nadgrids= or +geoidgrids= list as the library is to read it now. A
// grid the library cannot find in ctx (network off) is named under
// os::kNowhere instead, so that the library finds it missing as a fresh
// process would, not from what it keeps of an earlier call: PROJ 6 keeps
// every grid it looked for, found or not, for the whole process and every
// context under the name as written (another package's included). Later
// releases defer opening a grid of a name set up before to the first point,
// where a failure lets later points through; there only a name the library
// has opened in the bridge's file access is renamed, so that a name never
// opened still matches the same name in an +init= section, which the
// library reads itself.
// With PROJ 6 each grid found is named by its full path, in the version seen
// now (as init files are), but for one that PROJ 6's database names when the
// other system may come from the database (database_partner): the library
// matches such a grid with the database's operations by name and lets the
// two cancel, so it keeps its name while PROJ 6 reads this file under it.
// Null alone keeps its name when mercator_null says the definition may be a
// Mercator, which PROJ 6 reads with +nadgrids=@null as written. An optional
// grid PROJ 6 cannot read fails the list in a fresh process when it is the
// last of the list that the process reads afresh (not one of read_before, the
// names, a line each, that it reads for the other system first); so it does
// here too when read before.
// False when a grid changed too often to be named.
bool locateGrids(PJ_CONTEXT* ctx, std::string* value, bool mercator_null,
                 const std::string& read_before, bool database_partner);

// The other system of a transformation, as far as it bears on how this one's
// grid lists go to the library: read from its definition (null for none) at
// the first grid list, and only then.
class Partner {
 public:
  Partner(const char* definition, bool first) : definition_(definition), first_(first) {}

  // The +nadgrids= or +geoidgrids= list (key) as locateGrids gives it, or as
  // written when an +init= section of the partner has it so: the library
  // tells two systems bound by the same grids by their names, and lets the
  // two cancel. When the partner is the source (first), the grids it names
  // are those a fresh process reads before. False as locateGrids is, and
  // when Ctrl-C stopped the reading of the partner's +init= file.
  bool locate(PJ_CONTEXT* ctx, const std::string& key, std::string* value, bool mercator_null);

 private:
  const char* definition_;
  bool first_;
  bool read_ = false;
  std::string in_init_;      // its +init= sections' grid tokens, a line each
  std::string read_before_;  // the names of its grids, when first, a line each
};

#if CARTEX_PROJ_CLASSIC_FILES
// Whether PROJ 6 reads the grid an operation names (with or without "@") as
// a fresh process would, as far as the package can tell: one its database
// names, not opened in the process, or kept as read from the file found for
// the name now, or one of the same bytes, unchanged since. It keeps every
// grid it has read, for the whole process, under the name the operation
// gives; one a definition names is given by its full path, in the version
// seen now (locateGrids).
bool proj6HoldsAsFound(PJ_CONTEXT* ctx, const std::string& grid);
#endif

// Where the library finds the file of the one grid name (no "@", no list)
// now, without the network: its absolute path, or empty when it finds none.
std::string gridPath(PJ_CONTEXT* ctx, const std::string& name);

#if !CARTEX_PROJ_CLASSIC_FILES
// Whether a grid step (step: "hgridshift" or "vgridshift") on the list grids
// sets up in ctx, muted and with downloads off: the library opens each grid
// of the list it can find, and fails the step on a required one it cannot
// find or read.
bool gridStepSetsUp(PJ_CONTEXT* ctx, const char* step, const std::string& grids);
#endif

}  // namespace pjclassic

#endif
