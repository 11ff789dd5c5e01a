// Which PROJ release the package is built against, for what differs between
// releases.
#ifndef CARTEX_PROJ_VERSION_H
#define CARTEX_PROJ_VERSION_H

#include <proj.h>

// Whether the linked PROJ is release major.minor or later.
#define CARTEX_PROJ_AT_LEAST(major, minor) \
  (PROJ_VERSION_MAJOR > (major) ||         \
   (PROJ_VERSION_MAJOR == (major) && PROJ_VERSION_MINOR >= (minor)))

// Whether the linked PROJ lets every later point of an operation through
// unshifted once a grid it opens at its first point cannot be read there
// (7.0 to 9.5.0; from 9.5.1 later points fail as that one did).
#define CARTEX_PROJ_PASSES_POINTS_AFTER_GRID_FAILURE \
  (CARTEX_PROJ_AT_LEAST(7, 0) &&                      \
   PROJ_VERSION_MAJOR * 10000 + PROJ_VERSION_MINOR * 100 + PROJ_VERSION_PATCH < 90501)

#endif
