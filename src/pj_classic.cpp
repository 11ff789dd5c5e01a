#include "pj_classic.h"

#include <proj.h>

#include <cmath>
#include <memory>
#include <string>

#include "pj_context.h"
#include "pj_definition.h"

namespace pjclassic {

namespace {

struct PjDeleter {
  void operator()(PJ* pj) const { proj_destroy(pj); }
};
typedef std::unique_ptr<PJ, PjDeleter> PjPtr;

// pj_transform's status when no operation links the two systems; nonzero, like
// the classic library's (negative) error numbers.
const int kNoOperation = -1;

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

void scale(long n, int offset, double* x, double* y, double factor) {
  for (long i = 0; i < n; ++i) {
    x[i * offset] *= factor;
    y[i * offset] *= factor;
  }
}

}  // namespace

struct Projection {
  PjPtr crs;
  unsigned long long serial = 0;
  bool latlong = false;
  double radians_per_unit = 1;  // of the axes of a geographic system
  double units_per_radian = 1;
  // The operation to the destination last transformed to (null when none can
  // be made), so that a batch given in pieces makes it once.
  unsigned long long op_dst_serial = 0;
  PjPtr op;
};

namespace {

// The operation from src to dst, made as cs2cs makes it: no options, axis order
// as the definitions say.
PJ* operationBetween(projPJ src, projPJ dst) {
  if (src->op_dst_serial != dst->serial) {
    src->op.reset(proj_create_crs_to_crs_from_pj(context(), src->crs.get(), dst->crs.get(),
                                                 nullptr, nullptr));
    src->op_dst_serial = dst->serial;
  }
  return src->op.get();
}

}  // namespace

projPJ pj_init_plus(const char* definition) {
  refreshContext();
  const std::string text = projString(definition);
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
  if (pj->latlong) {
    if (!radiansPerUnit(axes, &pj->radians_per_unit)) return nullptr;
    pj->units_per_radian = 1 / pj->radians_per_unit;
  }
  pj->crs = std::move(crs);
  pj->serial = ++last_serial;
  countHandle(1);
  return pj.release();
}

int pj_is_latlong(projPJ pj) { return pj->latlong; }

int pj_transform(projPJ src, projPJ dst, long point_count, int point_offset,
                 double* x, double* y, double* z) {
  PJ* op = operationBetween(src, dst);
  if (op == nullptr) {
    for (long i = 0; i < point_count; ++i) {
      x[i * point_offset] = y[i * point_offset] = HUGE_VAL;
      if (z != nullptr) z[i * point_offset] = HUGE_VAL;
    }
    return kNoOperation;
  }

  if (src->latlong) scale(point_count, point_offset, x, y, src->units_per_radian);
  proj_errno_reset(op);
  const size_t stride = sizeof(double) * point_offset;
  const size_t n = point_count;
  proj_trans_generic(op, PJ_FWD, x, stride, n, y, stride, n,
                     z, z != nullptr ? stride : 0, z != nullptr ? n : 0, nullptr, 0, 0);
  if (dst->latlong) scale(point_count, point_offset, x, y, dst->radians_per_unit);
  return proj_errno(op);
}

void pj_free(projPJ pj) {
  if (pj == nullptr) return;
  delete pj;
  countHandle(-1);
}

}  // namespace pjclassic
