// Which PROJ release the package is built against, for what differs between
// releases.
#ifndef CARTEX_PROJ_VERSION_H
#define CARTEX_PROJ_VERSION_H

#include <proj.h>

// Whether the linked PROJ is release major.minor or later.
#define CARTEX_PROJ_AT_LEAST(major, minor) \
  (PROJ_VERSION_MAJOR > (major) ||         \
   (PROJ_VERSION_MAJOR == (major) && PROJ_VERSION_MINOR >= (minor)))

#endif
