#include "pj_classic.h"

#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pj_context.h"
#include "pj_definition.h"
#include "pj_failure.h"
#include "pj_lookup.h"
#include "proj_version.h"

namespace pjclassic {

namespace {

// pj_transform's status when no operation links the two systems; nonzero, like
// the classic library's (negative) error numbers.
const int kNoOperation = -1;

// The library's cs2cs reads a geographic coordinate in degrees as radians
// (dmstor multiplies by this), then divides by the radians of one unit of the
// system's axes; it prints a geographic result multiplied by that unit's
// radians times this. Doing the same steps gives its answer to the last bit.
const double kDegToRad = 0.017453292519943295;
const double kRadToDeg = 57.29577951308232;

// Tells handles apart for the operation kept on a source handle. Addresses
// would not do: a freed handle's address comes back for the next one.
unsigned long long last_serial = 0;

// Radians per unit of a geographic system's axes, which both horizontal axes
// share; false when the library gives no axes.
bool radiansPerUnit(const PJ* crs, double* factor) {
  PjPtr cs(proj_crs_get_coordinate_system(context(), crs));
  return cs && proj_cs_get_axis_info(context(), cs.get(), 0, nullptr, nullptr, nullptr,
                                     factor, nullptr, nullptr, nullptr);
}

// Degrees into the unit of the axes, as cs2cs turns what it reads.
void degreesToUnits(long n, double* x, double* y, double to_radians) {
  for (long i = 0; i < n; ++i) {
    x[i] = x[i] * kDegToRad / to_radians;
    y[i] = y[i] * kDegToRad / to_radians;
  }
}

// The unit of the axes into degrees, as cs2cs turns what it prints.
void unitsToDegrees(long n, double* x, double* y, double to_radians) {
  const double to_degrees = to_radians * kRadToDeg;
  for (long i = 0; i < n; ++i) {
    x[i] *= to_degrees;
    y[i] *= to_degrees;
  }
}

void setUnusable(long n, double* x, double* y) {
  for (long i = 0; i < n; ++i) x[i] = y[i] = HUGE_VAL;
}

// Whether a status says that a grid could not be opened or read. The library
// remembers grids it has opened once, in any context of the process, and
// opens them again only at the first point that needs them; when that fails
// it lets the later points through unshifted (PROJ 7.0 to 9.5).
bool gridFailed(int status) {
#if CARTEX_PROJ_AT_LEAST(8, 0)
  return status == PROJ_ERR_INVALID_OP_FILE_NOT_FOUND_OR_INVALID ||
         status == PROJ_ERR_OTHER_NETWORK_ERROR;
#else
  return status == -38 || status == -62;  // failed to load grid, network error
#endif
}

// The code N when the definition, as read, is "+init=epsg:N" with at most
// +no_defs, +wktext and +type=crs beside, which the library makes from its
// database's EPSG:N; 0 otherwise (another token makes it another system).
int epsgCode(const std::string& text) {
  int code = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string token = text.substr(start, end - start);
    start = end + 1;
    if (token == "+no_defs" || token == "+wktext" || token == "+type=crs") continue;
    if (token.compare(0, 11, "+init=epsg:") != 0 || token.size() == 11 || token.size() > 20 ||
        token.find_first_not_of("0123456789", 11) != std::string::npos) {
      return 0;
    }
    code = std::atoi(token.c_str() + 11);
  }
  return code;
}

}  // namespace

struct Projection {
  PjPtr crs;
  unsigned long long serial = 0;
  bool latlong = false;
  double to_radians = 1;  // radians of one unit of a geographic system's axes
  // The operation to the destination last transformed to (null when none can
  // be made), so that a batch given in pieces makes it once, and whether one
  // of its grids failed, which makes every later point fail too.
  unsigned long long op_dst_serial = 0;
  PjPtr op;
  bool op_failed = false;
  bool grids_missing = false;  // found missing before the library looked
  // For a definition "+init=epsg:N" (else 0), the database's EPSG:N when the
  // library's legacy system is that one but for its identifier and axis
  // order, and the code of the geographic system it is on; looked up when an
  // operation is first made from or to it.
  int epsg_code = 0;
  bool authority_looked_up = false;
  PjPtr authority;
  std::string base_code;
};

namespace {

// Looks up pj's system in the database, for a definition "+init=epsg:N".
// The library's legacy system is EPSG:N rebuilt without its identifier (and
// with longitude, latitude in degrees, or easting, northing): when it is that
// system, EPSG:N with its axes in that order means the same.
void lookUpAuthority(projPJ pj) {
  if (pj->authority_looked_up) return;
  pj->authority_looked_up = true;
  const std::string name = "EPSG:" + std::to_string(pj->epsg_code);
  PjPtr authority(proj_create(context(), name.c_str()));
  if (!authority) return;
  const PJ_TYPE type = proj_get_type(authority.get());
  const char* legacy_name = proj_get_name(pj->crs.get());
  const char* authority_name = proj_get_name(authority.get());
  if ((type != PJ_TYPE_GEOGRAPHIC_2D_CRS && type != PJ_TYPE_PROJECTED_CRS) ||
      type != proj_get_type(pj->crs.get()) || legacy_name == nullptr ||
      authority_name == nullptr || std::strcmp(legacy_name, authority_name) != 0) {
    return;
  }
  PjPtr ordered(proj_normalize_for_visualization(context(), authority.get()));
  if (!ordered ||
      !proj_is_equivalent_to(pj->crs.get(), ordered.get(), PJ_COMP_EQUIVALENT)) {
    return;
  }
  PjPtr geographic(proj_crs_get_geodetic_crs(context(), authority.get()));
  const char* code = geographic ? proj_get_id_code(geographic.get(), 0) : nullptr;
  if (code == nullptr) return;
  pj->base_code = code;
  pj->authority = std::move(authority);
}

// Whether the operation between src and dst may be made from the database's
// systems: both "+init=epsg:" systems that are the database's, on one
// geographic system. The library then finds the conversion at once, where
// from the legacy systems it first identifies both by name and searches
// through other systems, with the same outcome when no datum changes.
bool onOneDatabaseSystem(projPJ src, projPJ dst) {
  if (src->epsg_code == 0 || dst->epsg_code == 0) return false;
  lookUpAuthority(src);
  lookUpAuthority(dst);
  return src->authority && dst->authority && src->base_code == dst->base_code;
}

// The operation from src to dst, made as cs2cs makes it: no options, axis order
// as the definitions say (for the database's systems, longitude or easting
// first, as the legacy systems have them).
PJ* makeOperation(projPJ src, projPJ dst) {
  if (!onOneDatabaseSystem(src, dst)) {
    return proj_create_crs_to_crs_from_pj(context(), src->crs.get(), dst->crs.get(), nullptr,
                                          nullptr);
  }
  PjPtr op(proj_create_crs_to_crs_from_pj(context(), src->authority.get(), dst->authority.get(),
                                          nullptr, nullptr));
  return op ? proj_normalize_for_visualization(context(), op.get()) : nullptr;
}

PJ* operationBetween(projPJ src, projPJ dst) {
  if (src->op_dst_serial != dst->serial) {
    src->op.reset(makeOperation(src, dst));
    src->op_dst_serial = dst->serial;
    src->op_failed = false;
  }
  return src->op.get();
}

// Notes why pj_transform cannot use the operation op from src to dst.
void noteUnusable(projPJ src, const PJ* op) {
  if (op == nullptr) {
    noteFailure("no operation links the two systems", context(), proj_context_errno(context()));
  } else if (src->op_failed) {
    noteFailure("a grid of the operation failed earlier in the call");
  } else {
    noteFailure("a grid the definitions name is not found in the library's data folders");
  }
}

}  // namespace

projPJ pj_init_plus(const char* definition) {
  refreshContext();
  bool grids_missing = false;
  const std::string text =
      projString(definition, [&grids_missing](const std::string& key, std::string* value) {
        if (key == "init") return locateInit(context(), value);
        locateGrids(context(), value, &grids_missing);
        return true;
      });
  if (text.empty()) return nullptr;
  PjPtr crs(proj_create(context(), text.c_str()));
  if (!crs) {
    noteFailure("the library cannot set the system up", context(), proj_context_errno(context()));
    return nullptr;
  }
  if (!proj_is_crs(crs.get())) {
    noteFailure("the definition is not a coordinate reference system");
    return nullptr;
  }

  // A bound system's coordinates are on the axes of its base system.
  PjPtr base(proj_get_type(crs.get()) == PJ_TYPE_BOUND_CRS
                 ? proj_get_source_crs(context(), crs.get())
                 : nullptr);
  const PJ* axes = base ? base.get() : crs.get();
  const PJ_TYPE type = proj_get_type(axes);

  std::unique_ptr<Projection> pj(new Projection());
  pj->latlong = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
  if (pj->latlong && !radiansPerUnit(axes, &pj->to_radians)) {
    noteFailure("the library gives no axes for the geographic system");
    return nullptr;
  }
  pj->grids_missing = grids_missing;
  pj->epsg_code = epsgCode(text);
  pj->crs = std::move(crs);
  pj->serial = ++last_serial;
  countHandle(1);
  return pj.release();
}

int pj_transform(projPJ src, projPJ dst, long n, double* x, double* y) {
  PJ* op = operationBetween(src, dst);
  if (op == nullptr || src->op_failed || src->grids_missing || dst->grids_missing) {
    noteUnusable(src, op);
    setUnusable(n, x, y);
    return kNoOperation;
  }

  if (src->latlong) degreesToUnits(n, x, y, src->to_radians);
  // Point by point, as proj_trans_generic goes (no height, no time), reading
  // the error of each point that fails: the library sets it for that point,
  // and a later point may clear it.
  proj_errno_reset(op);
  for (long i = 0; i < n; ++i) {
    PJ_COORD point = proj_coord(x[i], y[i], 0, HUGE_VAL);
    point = proj_trans(op, PJ_FWD, point);
    // No point may pass unshifted through a grid that could not be applied.
    if (point.xy.x == HUGE_VAL && gridFailed(proj_errno(op))) {
      noteFailure("a grid of the operation cannot be opened or read", context(), proj_errno(op));
      src->op_failed = true;
      setUnusable(n, x, y);
      return proj_errno(op);
    }
    x[i] = point.xy.x;
    y[i] = point.xy.y;
  }
  if (dst->latlong) unitsToDegrees(n, x, y, dst->to_radians);
  return 0;
}

PJ* pj_operation(projPJ src, projPJ dst) {
  PJ* op = operationBetween(src, dst);
  if (op == nullptr) noteUnusable(src, op);
  return op;
}

bool pj_context_current() { return contextCurrent(); }

void pj_free(projPJ pj) {
  if (pj == nullptr) return;
  delete pj;
  countHandle(-1);
}

}  // namespace pjclassic
