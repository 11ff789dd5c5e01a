#include "pj_classic.h"

#include <proj.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pj_context.h"
#include "pj_definition.h"
#include "pj_epsg.h"
#include "pj_failure.h"
#include "pj_files.h"
#include "pj_interrupt.h"
#include "pj_lookup.h"
#include "pj_network.h"
#include "proj_quirks.h"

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
// it lets the later points through unshifted (PROJ 7.0 to 9.5). PROJ 6 says
// "failed to load grid" for a point that no grid of a list covers as well
// (proj_hgrid_apply), which fails that point alone; a grid it could not read
// is one whose file it left open (unread_file).
bool gridFailed(int status, bool unread_file) {
#if CARTEX_PROJ_HAS_ERROR_CODES
  (void)unread_file;
  return status == PROJ_ERR_INVALID_OP_FILE_NOT_FOUND_OR_INVALID ||
         status == PROJ_ERR_OTHER_NETWORK_ERROR;
#elif !CARTEX_PROJ_CLASSIC_FILES
  (void)unread_file;
  return status == -38 || status == -62;  // failed to load grid, network error
#else
  return status == -38 && unread_file;
#endif
}

// Whether the grid that failed is one a download could not get.
bool downloadFailed(int status) {
#if CARTEX_PROJ_HAS_ERROR_CODES
  return status == PROJ_ERR_OTHER_NETWORK_ERROR;
#else
  return status == -62;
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
  // Whether the operation is one of several that the library chooses from
  // per point, and (PROJ 7.0 to 9.5.0) whether one of them may have met a
  // grid it could not read, through which PROJ then lets later points pass
  // unshifted.
  bool op_chooses = false;
#if CARTEX_PROJ_PASSES_POINTS_AFTER_GRID_FAILURE
  bool op_spent = false;
#endif
#if CARTEX_PROJ_CLASSIC_FILES
  // Why the operation is refused, or "": see heldStale.
  std::string op_refusal;
#endif
  EpsgSystem epsg;  // what src/pj_epsg.cpp keeps for "+init=epsg:N"
  std::string text;  // what the library was given for it
};

namespace {

#if CARTEX_PROJ_CLASSIC_FILES
// Why the operation cannot be applied as a fresh process would apply it, or
// "": PROJ 6 goes on applying a grid as it first read it (src/pj_lookup.h).
std::string heldStale(const std::vector<std::string>& grids) {
  for (const std::string& grid : grids) {
    if (!proj6HoldsAsFound(context(), grid)) {
      return "PROJ 6 keeps the grid " + grid +
             " as this session first read it, and its file has changed since: restart R to "
             "have it read as it is now";
    }
  }
  return "";
}
#endif

PJ* operationBetween(projPJ src, projPJ dst) {
  if (src->op_dst_serial != dst->serial) {
    src->op.reset(
        makeOperation(context(), src->crs.get(), &src->epsg, dst->crs.get(), &dst->epsg));
#if CARTEX_PROJ_CLASSIC_FILES
    std::vector<std::string> grids;
    if (src->op) {
      QuietContext quiet;
      listOperationGrids(context(), src->crs.get(), &src->epsg, dst->crs.get(), &dst->epsg,
                         &grids);
    }
    src->op_refusal = heldStale(grids);
    if (!src->op_refusal.empty()) src->op.reset();
#endif
    src->op_dst_serial = dst->serial;
    src->op_failed = false;
    src->op_chooses = src->op && proj_get_type(src->op.get()) == PJ_TYPE_UNKNOWN;
#if CARTEX_PROJ_PASSES_POINTS_AFTER_GRID_FAILURE
    src->op_spent = false;
#endif
  }
  return src->op.get();
}

#if CARTEX_PROJ_PASSES_POINTS_AFTER_GRID_FAILURE
// The operation made again: in a fresh process the library tries such a grid
// at every point (and takes another operation there), where the operation it
// has tried it in passes the point through. Null when Ctrl-C is pending, or
// no operation can be made.
PJ* operationMadeAgain(projPJ src, projPJ dst) {
  if (interruptPending()) return nullptr;
#if CARTEX_PROJ_CLONES_ALTERNATIVES
  // A clone makes each alternative afresh from its definition, the same list
  // a search would find again (the grid is still there, only unreadable):
  // some 0.1 ms, where the search takes milliseconds, at every such point.
  if (src->op) {
    src->op.reset(proj_clone(context(), src->op.get()));
    src->op_spent = false;
    return src->op.get();
  }
#endif
  src->op_dst_serial = 0;
  src->op.reset();
  return operationBetween(src, dst);
}
#endif

// Notes why pj_transform cannot use the operation op.
void noteUnusable(const Projection* src, const PJ* op) {
#if CARTEX_PROJ_CLASSIC_FILES
  if (!src->op_refusal.empty()) {
    noteFailure(src->op_refusal);
    return;
  }
#else
  (void)src;
#endif
  if (op == nullptr) {
    noteFailure("no operation links the two systems", context(), proj_context_errno(context()));
  } else {
    noteFailure("a grid of the operation failed earlier in the call");
  }
}

// The files a definition names, found for this call (src/pj_lookup.h).
class DefinitionFiles : public FileValues {
 public:
  DefinitionFiles(bool mercator, const char* partner, bool partner_first)
      : mercator_(mercator), partner_(partner, partner_first) {}

  bool locate(const std::string& key, std::string* value) override {
    return key == "init" ? locateInit(context(), value)
                         : partner_.locate(context(), key, value, mercator_);
  }

 private:
  bool mercator_;
  Partner partner_;
};

}  // namespace

namespace {

// A handle on the system the library makes of text.
projPJ systemFromText(const std::string& text) {
  PjPtr crs(proj_create(context(), text.c_str()));
  if (!crs) {
    noteFailure("the library cannot set the system up", context(), proj_context_errno(context()));
    return nullptr;
  }
  if (!proj_is_crs(crs.get())) {
    noteFailure(
        "the definition is not a coordinate reference system (the library reads one as such only "
        "when it begins with +proj=, +init= or +title=, or says +type=crs)");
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
  pj->epsg.code = epsgCode(text);
  pj->crs = std::move(crs);
  pj->text = text;
  pj->serial = ++last_serial;
  countHandle(1);
  return pj.release();
}

}  // namespace

projPJ pj_init_plus(const char* definition, const char* partner, bool partner_first) {
  refreshContext();
  // A Mercator's projection may also come from an init file.
  const bool mercator = std::strstr(definition, "merc") != nullptr ||
                        std::strstr(definition, "init") != nullptr;
  DefinitionFiles files(mercator, partner, partner_first);
  const std::string text = projString(definition, &files);
  if (text.empty()) return nullptr;
  return systemFromText(text);
}

projPJ pj_init_same(projPJ pj) { return systemFromText(pj->text); }

int pj_transform(projPJ src, projPJ dst, long n, double* x, double* y) {
  PJ* op = operationBetween(src, dst);
  if (op == nullptr || src->op_failed) {
    noteUnusable(src, op);
    setUnusable(n, x, y);
    return kNoOperation;
  }

  if (src->latlong) degreesToUnits(n, x, y, src->to_radians);
  // Point by point, as proj_trans_generic goes (no height, no time), reading
  // the error of each point that fails: the library sets it for that point,
  // and a later point may clear it.
  proj_errno_reset(op);
  PointLogging logging;
  for (long i = 0; i < n; ++i) {
#if CARTEX_PROJ_PASSES_POINTS_AFTER_GRID_FAILURE
    if (src->op_spent) {
      op = operationMadeAgain(src, dst);
      if (op == nullptr) {
        noteUnusable(src, op);
        setUnusable(n, x, y);
        return kNoOperation;
      }
    }
    const unsigned long long failures = filesClosed() + downloadsFailed();
#endif
    PJ_COORD point = proj_coord(x[i], y[i], 0, HUGE_VAL);
    point = proj_trans(op, PJ_FWD, point);
#if CARTEX_PROJ_CLASSIC_FILES
    const bool unread_file = closeFilesLeftOpen();
#else
    const bool unread_file = false;
#endif
#if CARTEX_PROJ_PASSES_POINTS_AFTER_GRID_FAILURE
    // A file opened and closed again for this point is a grid the library
    // could not read (one it had read before, and so opened only now). An
    // operation of its own fails the point (below); one of several makes the
    // library take another for the point, which is right, and pass later
    // points through the first unshifted, which is not. With downloads on,
    // a grid is opened at the first point that needs it, often from the
    // cache of grid pieces with no transfer at all, so any point that fails
    // may have met one it could not read: the operation is made again after
    // it where that is a clone (PROJ 8.2 on); a search again before each
    // such point would cost some 20 ms a point.
    const bool maybe_unread = point.xy.x == HUGE_VAL && contextFetches() &&
                              CARTEX_PROJ_CLONES_ALTERNATIVES;
    if (src->op_chooses && (filesClosed() + downloadsFailed() != failures || maybe_unread)) {
      src->op_spent = true;
    }
#endif
    // No point may pass unshifted through a grid that could not be applied.
    // A download that fails in an operation that chooses among several
    // fails its point alone, as in cs2cs: another operation may take the
    // other points (those outside the grid's area), and PROJ 7.0 to 9.5.0
    // has its operation made again before the next point.
    const int status = proj_errno(op);
    if (point.xy.x == HUGE_VAL && gridFailed(status, unread_file) && !(src->op_chooses && downloadFailed(status))) {
      noteFailure(lastTiffError().empty()
                      ? std::string("a grid of the operation cannot be opened or read")
                      : "a grid of the operation cannot be opened or read (" + lastTiffError() + ")",
                  context(), proj_errno(op));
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

void pj_release_context() { releaseContext(); }

PJ_OBJ_LIST* pj_candidates(projPJ src, projPJ dst) {
  QuietContext quiet;
  return listCandidates(context(), src->crs.get(), &src->epsg, dst->crs.get(), &dst->epsg).release();
}

void pj_begin_call() { beginCall(); }

void pj_end_call() { endCall(); }

void pj_free(projPJ pj) {
  if (pj == nullptr) return;
  delete pj;
  countHandle(-1);
}

}  // namespace pjclassic
