// What differs between the PROJ releases the package is built against, one
// named entry each: the releases it holds for, and what the package does
// about it. Nothing else in the sources asks which release it is.
#ifndef CARTEX_PROJ_QUIRKS_H
#define CARTEX_PROJ_QUIRKS_H

#include <proj.h>

// Whether the linked PROJ is release major.minor or later: for this table.
#define CARTEX_PROJ_AT_LEAST(major, minor) \
  (PROJ_VERSION_MAJOR > (major) ||         \
   (PROJ_VERSION_MAJOR == (major) && PROJ_VERSION_MINOR >= (minor)))

// 6.x: the library reads its files with its classic C code (pj_open_lib,
// init files in pieces of 999 bytes, grids by pj_apply_gridshift, which keeps
// every grid it looked for for the process), through no file or network
// interface of the caller's, and a context copies no database path. The
// package gives it a classic file finder and emulates the file checks
// (pj_files.cpp, pj_lookup.cpp); no downloads.
#define CARTEX_PROJ_CLASSIC_FILES (!CARTEX_PROJ_AT_LEAST(7, 0))

// 7.1 on: the user's writable folder can be asked (and holds cache.db, whose
// pieces the package checks: pj_gridcache.cpp).
#define CARTEX_PROJ_HAS_USER_FOLDER CARTEX_PROJ_AT_LEAST(7, 1)

// 7.2 on: the certificate bundle is a context setting, reset on each context.
#define CARTEX_PROJ_HAS_CA_BUNDLE_SETTING CARTEX_PROJ_AT_LEAST(7, 2)

// 8.0 on: errors are PROJ_ERR_* codes with the library's own text
// (proj_context_errno_string), and the logger has a trace level.
#define CARTEX_PROJ_HAS_ERROR_CODES CARTEX_PROJ_AT_LEAST(8, 0)

// 8.0 on: one SQLite connection to each database path for the process, so a
// proj.db changed in place would go on answering: each version of it is
// opened under a name of its own (pj_context.cpp).
#define CARTEX_PROJ_SHARES_DATABASE_CONNECTIONS CARTEX_PROJ_AT_LEAST(8, 0)

// 8.2 on: a clone of an operation that chooses among several makes each
// afresh, so the package clones one after a grid failed in it (pj_classic.cpp).
#define CARTEX_PROJ_CLONES_ALTERNATIVES CARTEX_PROJ_AT_LEAST(8, 2)

// 7.0 to 9.5.0: once a grid opened at an operation's first point cannot be
// read there, every later point passes unshifted (from 9.5.1 later points
// fail as that one did); the package fails them itself (pj_classic.cpp).
#define CARTEX_PROJ_PASSES_POINTS_AFTER_GRID_FAILURE \
  (CARTEX_PROJ_AT_LEAST(7, 0) &&                      \
   PROJ_VERSION_MAJOR * 10000 + PROJ_VERSION_MINOR * 100 + PROJ_VERSION_PATCH < 90501)

// 9.1 on: the data variable is PROJ_DATA, with PROJ_LIB read when it is unset
// (PROJ_LIB alone before).
#define CARTEX_PROJ_READS_PROJ_DATA CARTEX_PROJ_AT_LEAST(9, 1)

// 9.1 on: the operation a point went through can be asked
// (proj_trans_get_last_used_operation), which pjexplain reports.
#define CARTEX_PROJ_TELLS_LAST_OPERATION CARTEX_PROJ_AT_LEAST(9, 1)

// Before 9.1: cs2cs makes a compound system 3D before it looks for an
// operation, which the package does too (pj_epsg.cpp).
#define CARTEX_PROJ_CS2CS_PROMOTES_COMPOUND (!CARTEX_PROJ_AT_LEAST(9, 1))

// 9.3 on: PROJ_DEBUG=ON is the debug level, and a value that starts with "-"
// or a digit a number (pj_context.cpp).
#define CARTEX_PROJ_DEBUG_ON_IS_DEBUG CARTEX_PROJ_AT_LEAST(9, 3)

// 9.6 on: a context copies the user's writable folder from the shared one,
// which the package resets on each context.
#define CARTEX_PROJ_HAS_USER_FOLDER_SETTING CARTEX_PROJ_AT_LEAST(9, 6)

#endif
