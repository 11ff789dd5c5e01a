#include "pj_classic.h"

#include <proj.h>

#include <cmath>
#include <memory>
#include <string>

#include "pj_context.h"
#include "pj_definition.h"
#include "pj_lookup.h"
#include "proj_version.h"

namespace pjclassic {

namespace {

struct PjDeleter {
  void operator()(PJ* pj) const { proj_destroy(pj); }
};
typedef std::unique_ptr<PJ, PjDeleter> PjPtr;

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
void degreesToUnits(long n, int offset, double* x, double* y, double to_radians) {
  for (long i = 0; i < n; ++i) {
    x[i * offset] = x[i * offset] * kDegToRad / to_radians;
    y[i * offset] = y[i * offset] * kDegToRad / to_radians;
  }
}

// The unit of the axes into degrees, as cs2cs turns what it prints.
void unitsToDegrees(long n, int offset, double* x, double* y, double to_radians) {
  const double to_degrees = to_radians * kRadToDeg;
  for (long i = 0; i < n; ++i) {
    x[i * offset] *= to_degrees;
    y[i * offset] *= to_degrees;
  }
}

void setUnusable(long n, int offset, double* x, double* y, double* z) {
  for (long i = 0; i < n; ++i) {
    x[i * offset] = y[i * offset] = HUGE_VAL;
    if (z != nullptr) z[i * offset] = HUGE_VAL;
  }
}

// Whether a status says that a grid could not be opened or read. The library
// remembers grids it has opened once, in any context of the process, and
// opens them again only at the first point; when that fails it lets the
// later points through unshifted.
bool gridFailed(int status) {
#if CARTEX_PROJ_AT_LEAST(8, 0)
  return status == PROJ_ERR_INVALID_OP_FILE_NOT_FOUND_OR_INVALID ||
         status == PROJ_ERR_OTHER_NETWORK_ERROR;
#else
  return status == -38 || status == -62;  // failed to load grid, network error
#endif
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
};

namespace {

// The operation from src to dst, made as cs2cs makes it: no options, axis order
// as the definitions say.
PJ* operationBetween(projPJ src, projPJ dst) {
  if (src->op_dst_serial != dst->serial) {
    src->op.reset(proj_create_crs_to_crs_from_pj(context(), src->crs.get(), dst->crs.get(),
                                                 nullptr, nullptr));
    src->op_dst_serial = dst->serial;
    src->op_failed = false;
  }
  return src->op.get();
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
  if (!crs || !proj_is_crs(crs.get())) return nullptr;

  // A bound system's coordinates are on the axes of its base system.
  PjPtr base(proj_get_type(crs.get()) == PJ_TYPE_BOUND_CRS
                 ? proj_get_source_crs(context(), crs.get())
                 : nullptr);
  const PJ* axes = base ? base.get() : crs.get();
  const PJ_TYPE type = proj_get_type(axes);

  std::unique_ptr<Projection> pj(new Projection());
  pj->latlong = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
  if (pj->latlong && !radiansPerUnit(axes, &pj->to_radians)) return nullptr;
  pj->grids_missing = grids_missing;
  pj->crs = std::move(crs);
  pj->serial = ++last_serial;
  countHandle(1);
  return pj.release();
}

int pj_transform(projPJ src, projPJ dst, long point_count, int point_offset,
                 double* x, double* y, double* z) {
  PJ* op = operationBetween(src, dst);
  if (op == nullptr || src->op_failed || src->grids_missing || dst->grids_missing) {
    setUnusable(point_count, point_offset, x, y, z);
    return kNoOperation;
  }

  if (src->latlong) degreesToUnits(point_count, point_offset, x, y, src->to_radians);
  proj_errno_reset(op);
  const size_t stride = sizeof(double) * point_offset;
  const size_t n = point_count;
  proj_trans_generic(op, PJ_FWD, x, stride, n, y, stride, n,
                     z, z != nullptr ? stride : 0, z != nullptr ? n : 0, nullptr, 0, 0);
  const int status = proj_errno(op);
  // No point may pass unshifted through a grid that could not be applied.
  if (gridFailed(status)) {
    src->op_failed = true;
    setUnusable(point_count, point_offset, x, y, z);
    return status;
  }
  if (dst->latlong) unitsToDegrees(point_count, point_offset, x, y, dst->to_radians);
  return status;
}

void pj_free(projPJ pj) {
  if (pj == nullptr) return;
  delete pj;
  countHandle(-1);
}

}  // namespace pjclassic
