// Compares, code by code, what the bridge does today for "+init=epsg:N" (a
// context with PROJ 4 init rules, the legacy CRS, the operation between two
// of them, degrees in and out as cs2cs converts them) with candidate faster
// ways to the same points, and times the set-up of each. The way "rule" is
// the package's own +init=epsg: rule (src/pj_epsg.cpp, compiled in by
// tools/epsg-sweep.sh), and every way that checks a legacy system against
// the database's uses that rule's check. Links libproj only, no R.
//
//   epsg-sweep codes                      counts the codes the sweep tries
//   epsg-sweep sweep SHARD SHARDS [base]  one line per code, pair and way (TSV)
//   epsg-sweep time ROUNDS [WAY [CODE]]   set-up times of a few pairs
//   epsg-sweep show SRC DST X Y           one point through every way
#include <proj.h>
#include <proj_experimental.h>  // proj_alter_id

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pj_epsg.h"

namespace {

using pjclassic::PjPtr;

struct ContextDeleter {
  void operator()(PJ_CONTEXT* ctx) const { proj_context_destroy(ctx); }
};
typedef std::unique_ptr<PJ_CONTEXT, ContextDeleter> ContextPtr;

// The bridge's degree conversions, as cs2cs makes them.
const double kDegToRad = 0.017453292519943295;
const double kRadToDeg = 57.29577951308232;

// The ways a "+init=epsg:N" system and the operation between two of them can
// be made. kLegacy is what the bridge does today; the others are candidates.
enum Way {
  kLegacy,          // "+init=epsg:N +type=crs", operation as made
  kEpsg,            // "EPSG:N", operation normalized for visualization
  kLegacyWithId,    // the legacy CRS with EPSG:N attached by proj_alter_id
  kNormalizedCrs,   // "EPSG:N" normalized for visualization, then the operation
  kLegacyCheckedEpsg,  // kEpsg, after making the legacy CRS and comparing the two
  kEpsgAnyAuthority,   // kEpsg, operations of every authority (PROJ 8 and later)
  kRule,               // the package's rule: kLegacyCheckedEpsg on one geographic CRS, else kLegacy
  kWays
};
const char* const kWayNames[kWays] = {"legacy",       "epsg-normalized-op", "legacy-with-id",
                                      "normalized-crs", "epsg-checked",     "epsg-any-authority",
                                      "rule"};

// Whether the linked PROJ has what the way needs.
bool available(Way way) { return way != kEpsgAnyAuthority || PROJ_VERSION_MAJOR >= 8; }


void dropMessage(void*, int, const char*) {}

// A context like the bridge's: its own, silent, with the legacy init rules.
PJ_CONTEXT* makeContext() {
  PJ_CONTEXT* ctx = proj_context_create();
  proj_log_func(ctx, nullptr, dropMessage);
  proj_log_level(ctx, PJ_LOG_NONE);
  proj_context_use_proj4_init_rules(ctx, 1);
  return ctx;
}

std::string legacyDefinition(int code) {
  return "+init=epsg:" + std::to_string(code) + " +type=crs";
}

std::string epsgName(int code) { return "EPSG:" + std::to_string(code); }

// The base of a bound CRS, whose axes its coordinates are on; else itself.
PjPtr unbound(PJ_CONTEXT* ctx, const PJ* crs) {
  if (proj_get_type(crs) == PJ_TYPE_BOUND_CRS) return PjPtr(proj_get_source_crs(ctx, crs));
  return PjPtr(proj_clone(ctx, crs));
}

// A system as the bridge holds it. The checked way keeps the legacy system
// too, for a pair where either side fails the check; the rule's is the
// legacy one with what the rule looks up on first use, as the bridge's is.
struct System {
  PjPtr crs;
  bool latlong = false;
  double to_radians = 1;
  std::unique_ptr<System> legacy;
  mutable pjclassic::EpsgSystem epsg;
};

// The code of the geographic CRS a CRS is based on (itself when geographic).
std::string baseCode(PJ_CONTEXT* ctx, const PJ* crs) {
  PjPtr geodetic(proj_crs_get_geodetic_crs(ctx, crs));
  const char* code = geodetic ? proj_get_id_code(geodetic.get(), 0) : nullptr;
  return code != nullptr ? code : "";
}

// Fills latlong and to_radians as the bridge's pj_init_plus does; false when
// it would refuse the CRS.
bool describe(PJ_CONTEXT* ctx, System* system) {
  if (!system->crs || !proj_is_crs(system->crs.get())) return false;
  PjPtr axes = unbound(ctx, system->crs.get());
  if (!axes) return false;
  const PJ_TYPE type = proj_get_type(axes.get());
  system->latlong = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
  if (!system->latlong) return true;
  PjPtr cs(proj_crs_get_coordinate_system(ctx, axes.get()));
  return cs && proj_cs_get_axis_info(ctx, cs.get(), 0, nullptr, nullptr, nullptr,
                                     &system->to_radians, nullptr, nullptr, nullptr);
}

// The database's EPSG:N when the legacy CRS is that one but for its
// identifier and axis order, by the rule's check; else null.
PjPtr checkedEpsg(PJ_CONTEXT* ctx, const PJ* legacy, int code) {
  pjclassic::EpsgSystem epsg;
  epsg.code = code;
  pjclassic::lookUpAuthority(ctx, legacy, &epsg);
  return std::move(epsg.authority);
}

System makeSystem(PJ_CONTEXT* ctx, Way way, int code) {
  System system;
  switch (way) {
    case kLegacy:
      system.crs.reset(proj_create(ctx, legacyDefinition(code).c_str()));
      break;
    case kEpsg:
    case kEpsgAnyAuthority:
      system.crs.reset(proj_create(ctx, epsgName(code).c_str()));
      break;
    case kLegacyWithId: {
      PjPtr legacy(proj_create(ctx, legacyDefinition(code).c_str()));
      if (legacy) {
        system.crs.reset(proj_alter_id(ctx, legacy.get(), "EPSG", std::to_string(code).c_str()));
      }
      break;
    }
    case kNormalizedCrs: {
      PjPtr epsg(proj_create(ctx, epsgName(code).c_str()));
      if (epsg) system.crs.reset(proj_normalize_for_visualization(ctx, epsg.get()));
      break;
    }
    case kLegacyCheckedEpsg: {
      std::unique_ptr<System> legacy(new System(makeSystem(ctx, kLegacy, code)));
      if (legacy->crs) system.crs = checkedEpsg(ctx, legacy->crs.get(), code);
      system.legacy = std::move(legacy);
      if (!system.crs) return std::move(*system.legacy);  // today's path
      break;
    }
    case kRule:
      system = makeSystem(ctx, kLegacy, code);
      system.epsg.code = pjclassic::epsgCode(legacyDefinition(code));
      return system;
    case kWays:
      break;
  }
  if (!describe(ctx, &system)) system.crs.reset();
  return system;
}

// The operation between two systems made one way, with the systems whose
// units the points are converted by (the checked way's legacy ones when
// either side failed the check).
PjPtr makeOperation(PJ_CONTEXT* ctx, Way way, const System** src, const System** dst) {
  if (way == kRule) {
    if (!(*src)->crs || !(*dst)->crs) return nullptr;
    return PjPtr(pjclassic::makeOperation(ctx, (*src)->crs.get(), &(*src)->epsg,
                                          (*dst)->crs.get(), &(*dst)->epsg));
  }
  bool normalize = way == kEpsg || way == kEpsgAnyAuthority;
  if (way == kLegacyCheckedEpsg) {
    normalize = (*src)->legacy && (*dst)->legacy;
    if (!normalize) {
      if ((*src)->legacy) *src = (*src)->legacy.get();
      if ((*dst)->legacy) *dst = (*dst)->legacy.get();
    }
  }
  if (!(*src)->crs || !(*dst)->crs) return nullptr;
  const char* const any_authority[] = {"AUTHORITY=any", nullptr};
  PjPtr op(proj_create_crs_to_crs_from_pj(ctx, (*src)->crs.get(), (*dst)->crs.get(),
                                          nullptr,
                                          way == kEpsgAnyAuthority ? any_authority : nullptr));
  if (!op || !normalize) return op;
  return PjPtr(proj_normalize_for_visualization(ctx, op.get()));
}

bool gridFailed(int status) {
#if PROJ_VERSION_MAJOR >= 8
  return status == PROJ_ERR_INVALID_OP_FILE_NOT_FOUND_OR_INVALID ||
         status == PROJ_ERR_OTHER_NETWORK_ERROR;
#else
  return status == -38 || status == -62;
#endif
}

void setUnusable(std::vector<double>* x, std::vector<double>* y) {
  std::fill(x->begin(), x->end(), HUGE_VAL);
  std::fill(y->begin(), y->end(), HUGE_VAL);
}

// The bridge's pj_transform, all points in one batch.
void transform(PJ* op, const System& src, const System& dst, std::vector<double>* x,
               std::vector<double>* y) {
  if (op == nullptr) return setUnusable(x, y);
  const size_t n = x->size();
  if (src.latlong) {
    for (size_t i = 0; i < n; ++i) {
      (*x)[i] = (*x)[i] * kDegToRad / src.to_radians;
      (*y)[i] = (*y)[i] * kDegToRad / src.to_radians;
    }
  }
  proj_errno_reset(op);
  proj_trans_generic(op, PJ_FWD, x->data(), sizeof(double), n, y->data(), sizeof(double), n,
                     nullptr, 0, 0, nullptr, 0, 0);
  if (gridFailed(proj_errno(op))) return setUnusable(x, y);
  if (dst.latlong) {
    const double to_degrees = dst.to_radians * kRadToDeg;
    for (size_t i = 0; i < n; ++i) {
      (*x)[i] *= to_degrees;
      (*y)[i] *= to_degrees;
    }
  }
}

bool failed(double x, double y) { return !std::isfinite(x) || !std::isfinite(y); }

bool samePoint(double x1, double y1, double x2, double y2) {
  if (failed(x1, y1) || failed(x2, y2)) return failed(x1, y1) && failed(x2, y2);
  return std::memcmp(&x1, &x2, sizeof x1) == 0 && std::memcmp(&y1, &y2, sizeof y1) == 0;
}

// One EPSG code of a kind the sweep tries.
struct Code {
  int code;
  PJ_TYPE type;
  bool deprecated;
};

// Geographic 2D and projected EPSG CRSs, deprecated ones included, by code.
std::vector<Code> listCodes(PJ_CONTEXT* ctx) {
  std::vector<Code> codes;
  const PJ_TYPE types[] = {PJ_TYPE_GEOGRAPHIC_2D_CRS, PJ_TYPE_PROJECTED_CRS};
  PROJ_CRS_LIST_PARAMETERS* params = proj_get_crs_list_parameters_create();
  params->types = types;
  params->typesCount = 2;
  params->allow_deprecated = 1;
  int count = 0;
  PROJ_CRS_INFO** list = proj_get_crs_info_list_from_database(ctx, "EPSG", params, &count);
  for (int i = 0; i < count; ++i) {
    codes.push_back(Code{std::atoi(list[i]->code), list[i]->type, list[i]->deprecated != 0});
  }
  proj_crs_info_list_destroy(list);
  proj_get_crs_list_parameters_destroy(params);
  std::sort(codes.begin(), codes.end(),
            [](const Code& a, const Code& b) { return a.code < b.code; });
  // The list holds a code once per area of use.
  codes.erase(std::unique(codes.begin(), codes.end(),
                          [](const Code& a, const Code& b) { return a.code == b.code; }),
              codes.end());
  return codes;
}

// Whether the bridge sets the code up today.
bool setsUp(PJ_CONTEXT* ctx, int code) {
  return makeSystem(ctx, kLegacy, code).crs != nullptr;
}

// Points inside the code's area of use, longitude and latitude in degrees.
void areaPoints(PJ_CONTEXT* ctx, int code, std::vector<double>* lon, std::vector<double>* lat) {
  double west = -10, south = -10, east = 10, north = 10;
  PjPtr crs(proj_create(ctx, epsgName(code).c_str()));
  if (crs) {
    double w, s, e, n;
    if (proj_get_area_of_use(ctx, crs.get(), &w, &s, &e, &n, nullptr) && w > -1000) {
      west = w, south = s, east = e, north = n;
    }
  }
  if (east < west) east += 360;  // the area crosses the antimeridian
  static const double fractions[][2] = {{0.5, 0.5}, {0.2, 0.3}, {0.8, 0.7}, {0.3, 0.8},
                                        {0.7, 0.2}};
  lon->clear();
  lat->clear();
  for (const auto& f : fractions) {
    double x = west + f[0] * (east - west);
    if (x > 180) x -= 360;
    lon->push_back(x);
    lat->push_back(south + f[1] * (north - south));
  }
}

// What one code tells about itself: how the EPSG CRS and the legacy one look.
void printCodeLine(PJ_CONTEXT* ctx, const Code& code) {
  PjPtr epsg(proj_create(ctx, epsgName(code.code).c_str()));
  PjPtr legacy(proj_create(ctx, legacyDefinition(code.code).c_str()));
  std::string dirs, unit = "?", method = "-";
  double to_radians = 0;
  if (epsg) {
    PjPtr cs(proj_crs_get_coordinate_system(ctx, epsg.get()));
    const int axes = cs ? proj_cs_get_axis_count(ctx, cs.get()) : 0;
    for (int i = 0; i < axes; ++i) {
      const char* direction = nullptr;
      const char* unit_name = nullptr;
      double factor = 0;
      proj_cs_get_axis_info(ctx, cs.get(), i, nullptr, nullptr, &direction, &factor, &unit_name,
                            nullptr, nullptr);
      if (!dirs.empty()) dirs += ',';
      dirs += direction != nullptr ? direction : "?";
      if (i == 0) {
        unit = unit_name != nullptr ? unit_name : "?";
        to_radians = factor;
      }
    }
    PjPtr conversion(proj_crs_get_coordoperation(ctx, epsg.get()));
    const char* method_code = nullptr;
    if (conversion &&
        proj_coordoperation_get_method_info(ctx, conversion.get(), nullptr, nullptr,
                                            &method_code) &&
        method_code != nullptr) {
      method = method_code;
    }
  }
  // The geographic CRS the code is based on (itself for a geographic one):
  // two codes on the same base need no datum change between them.
  std::string base = epsg ? baseCode(ctx, epsg.get()) : "";
  if (base.empty()) base = "-";
  const bool legacy_has_id = legacy && proj_get_id_code(legacy.get(), 0) != nullptr;
  const bool matches = legacy && checkedEpsg(ctx, legacy.get(), code.code);
  const char* name = epsg ? proj_get_name(epsg.get()) : "?";
  std::printf("C\t%d\t%s\t%d\t%s\t%.17g\t%s\t%s\t%d\t%d\t%s\t%s\n", code.code,
              code.type == PJ_TYPE_GEOGRAPHIC_2D_CRS ? "geog2d" : "projected",
              code.deprecated ? 1 : 0, unit.c_str(), to_radians, dirs.c_str(), method.c_str(),
              legacy_has_id ? 1 : 0, matches ? 1 : 0, base.c_str(), name != nullptr ? name : "?");
}

// Which operation the library made: none, one (with or without a ballpark
// step) or a set to choose from point by point. Asked before any point went
// through, when the library names a set "unknown".
std::string describeOperation(const PJ* op) {
  if (op == nullptr) return "none";
  const PJ_PROJ_INFO info = proj_pj_info(const_cast<PJ*>(op));
  if (info.id != nullptr && std::strcmp(info.id, "unknown") == 0) return "set";
  PJ_CONTEXT* ctx = proj_context_create();
  proj_log_func(ctx, nullptr, dropMessage);
  const int ballpark = proj_coordoperation_has_ballpark_transformation(ctx, op);
  proj_context_destroy(ctx);
  return ballpark ? "ballpark" : "one";
}

// Systems of one code made every way.
struct Systems {
  System way[kWays];
};

// Ways as bits: every way the sweep compares, or today's, the two EPSG ones
// and the rule.
const unsigned kAllWays = ~0u;
const unsigned kEpsgWays =
    1u << kLegacy | 1u << kEpsg | 1u << kLegacyCheckedEpsg | 1u << kRule;

bool selected(unsigned ways, int w) { return available(static_cast<Way>(w)) && (ways >> w & 1u); }

Systems makeSystems(PJ_CONTEXT* ctx, int code, unsigned ways) {
  Systems systems;
  for (int w = 0; w < kWays; ++w) {
    if (selected(ways, w)) systems.way[w] = makeSystem(ctx, static_cast<Way>(w), code);
  }
  return systems;
}

// Transforms the points from src to dst every way and prints how each way
// compares with the legacy one. Leaves the legacy result in x_out, y_out.
void comparePair(PJ_CONTEXT* ctx, unsigned ways, int code, const char* pair, int src_code,
                 const Systems& src, int dst_code, const Systems& dst,
                 const std::vector<double>& x, const std::vector<double>& y,
                 std::vector<double>* x_out, std::vector<double>* y_out) {
  std::vector<double> results[kWays][2];
  std::string described[kWays];
  for (int w = 0; w < kWays; ++w) {
    if (!selected(ways, w)) continue;
    results[w][0] = x;
    results[w][1] = y;
    const System* s = &src.way[w];
    const System* d = &dst.way[w];
    PjPtr op = makeOperation(ctx, static_cast<Way>(w), &s, &d);
    described[w] = describeOperation(op.get());
    transform(op.get(), *s, *d, &results[w][0], &results[w][1]);
  }
  const std::vector<double>& lx = results[kLegacy][0];
  const std::vector<double>& ly = results[kLegacy][1];
  for (int w = 1; w < kWays; ++w) {
    if (!selected(ways, w)) continue;
    int same = 0, both_failed = 0, legacy_failed = 0, way_failed = 0, first_diff = -1;
    for (size_t i = 0; i < x.size(); ++i) {
      const double wx = results[w][0][i], wy = results[w][1][i];
      if (samePoint(lx[i], ly[i], wx, wy)) {
        ++same;
        if (failed(lx[i], ly[i])) ++both_failed;
      } else if (first_diff < 0) {
        first_diff = static_cast<int>(i);
      }
      if (failed(lx[i], ly[i])) ++legacy_failed;
      if (failed(wx, wy)) ++way_failed;
    }
    std::printf("P\t%d\t%s\t%d\t%d\t%s\t%zu\t%d\t%d\t%d\t%d", code, pair, src_code, dst_code,
                kWayNames[w], x.size(), same, both_failed, legacy_failed, way_failed);
    std::printf("\t%s\t%s", described[kLegacy].c_str(), described[w].c_str());
    if (first_diff >= 0) {
      const size_t i = first_diff;
      std::printf("\t%.17g %.17g -> legacy %.17g %.17g, %s %.17g %.17g", x[i], y[i], lx[i], ly[i],
                  kWayNames[w], results[w][0][i], results[w][1][i]);
    }
    std::printf("\n");
  }
  *x_out = lx;
  *y_out = ly;
}

// Each code to and from WGS 84 and to the next code of its kind; a projected
// code also to and from the geographic CRS it is based on (when that is not
// WGS 84), with today's way, the EPSG ones and the rule only. "base" sweeps those
// pairs alone.
int sweep(int shard, int shards, const std::string& pairs) {
  ContextPtr ctx(makeContext());
  const std::vector<Code> codes = listCodes(ctx.get());
  const bool all_pairs = pairs != "base";
  const Systems wgs84 = makeSystems(ctx.get(), 4326, kAllWays);
  for (size_t i = shard; i < codes.size(); i += shards) {
    const Code& code = codes[i];
    if (!setsUp(ctx.get(), code.code)) {
      std::printf("S\t%d\tlegacy set-up fails\n", code.code);
      continue;
    }
    printCodeLine(ctx.get(), code);
    const Systems systems = makeSystems(ctx.get(), code.code, all_pairs ? kAllWays : kEpsgWays);
    std::vector<double> lon, lat, x, y, back_x, back_y;
    areaPoints(ctx.get(), code.code, &lon, &lat);
    if (all_pairs) {
      // The next code of the same kind that sets up today.
      int next = -1;
      for (size_t j = i + 1; j < codes.size() && next < 0; ++j) {
        if (codes[j].type == code.type && setsUp(ctx.get(), codes[j].code)) next = codes[j].code;
      }
      comparePair(ctx.get(), kAllWays, code.code, "to", 4326, wgs84, code.code, systems, lon, lat,
                  &x, &y);
      // Points of the code's own: the area's, in its coordinates.
      if (code.type == PJ_TYPE_GEOGRAPHIC_2D_CRS) {
        x = lon;
        y = lat;
      }
      comparePair(ctx.get(), kAllWays, code.code, "from", code.code, systems, 4326, wgs84, x, y,
                  &back_x, &back_y);
      if (next > 0) {
        const Systems next_systems = makeSystems(ctx.get(), next, kAllWays);
        comparePair(ctx.get(), kAllWays, code.code, "next", code.code, systems, next,
                    next_systems, x, y, &back_x, &back_y);
      }
    }
    if (code.type == PJ_TYPE_PROJECTED_CRS) {
      PjPtr epsg(proj_create(ctx.get(), epsgName(code.code).c_str()));
      const int base = epsg ? std::atoi(baseCode(ctx.get(), epsg.get()).c_str()) : 0;
      const bool listed = std::any_of(codes.begin(), codes.end(), [base](const Code& c) {
        return c.code == base && c.type == PJ_TYPE_GEOGRAPHIC_2D_CRS;
      });
      if (base != 4326 && listed && setsUp(ctx.get(), base)) {
        const Systems base_systems = makeSystems(ctx.get(), base, kEpsgWays);
        comparePair(ctx.get(), kEpsgWays, code.code, "base-to", base, base_systems, code.code,
                    systems, lon, lat, &x, &y);
        comparePair(ctx.get(), kEpsgWays, code.code, "base-from", code.code, systems, base,
                    base_systems, x, y, &back_x, &back_y);
      }
    }
    std::fflush(stdout);
  }
  return 0;
}

int countCodes() {
  ContextPtr ctx(makeContext());
  const std::vector<Code> codes = listCodes(ctx.get());
  int geog = 0, projected = 0, setup = 0;
  for (const Code& code : codes) {
    (code.type == PJ_TYPE_GEOGRAPHIC_2D_CRS ? geog : projected)++;
    setup += setsUp(ctx.get(), code.code);
  }
  std::printf("PROJ %s: %d geographic 2D, %d projected, %d set up through +init=epsg:\n",
              proj_info().release, geog, projected, setup);
  return 0;
}

double milliseconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One call as the bridge makes it: both systems, the operation, one point.
double timeOneCall(PJ_CONTEXT* ctx, Way way, int src_code, int dst_code, double lon, double lat,
                   double* x_out, double* y_out) {
  const auto start = std::chrono::steady_clock::now();
  const System src = makeSystem(ctx, way, src_code);
  const System dst = makeSystem(ctx, way, dst_code);
  std::vector<double> x(1, lon), y(1, lat);
  const System* s = &src;
  const System* d = &dst;
  PjPtr op = makeOperation(ctx, way, &s, &d);
  transform(op.get(), *s, *d, &x, &y);
  const double elapsed = milliseconds(start);
  *x_out = x[0];
  *y_out = y[0];
  return elapsed;
}

int timeSetUps(int rounds, const std::string& only_way, int only_code) {
  // From WGS 84, then from the geographic CRS each of the last three is on.
  const struct {
    int src, code;
    double lon, lat;
  } targets[] = {{4326, 3857, 8.5417, 47.3769},  {4326, 32632, 8.5417, 47.3769},
                 {4326, 27700, -1.5, 52.5},      {4326, 2154, 2.35, 48.85},
                 {4326, 3035, 8.5417, 47.3769},  {4277, 27700, -1.5, 52.5},
                 {4171, 2154, 2.35, 48.85},      {4258, 3035, 8.5417, 47.3769}};
  std::printf("PROJ %s, %d rounds, milliseconds per one-point call\n", proj_info().release,
              rounds);
  std::printf("pair\tway\tfirst\tmedian\tmin\tpoint same as legacy\n");
  for (const auto& target : targets) {
    if (only_code > 0 && target.code != only_code) continue;
    // A context per way, as each way would have the bridge's own; rounds
    // interleaved so that the machine's load falls on every way alike.
    ContextPtr contexts[kWays];
    std::vector<double> times[kWays];
    double first[kWays], x[kWays], y[kWays];
    for (int w = 0; w < kWays; ++w) contexts[w].reset(makeContext());
    for (int r = 0; r <= rounds; ++r) {
      for (int w = 0; w < kWays; ++w) {
        if (!available(static_cast<Way>(w)) || (!only_way.empty() && only_way != kWayNames[w])) {
          continue;
        }
        const double t = timeOneCall(contexts[w].get(), static_cast<Way>(w), target.src, target.code,
                                     target.lon, target.lat, &x[w], &y[w]);
        if (r == 0) {
          first[w] = t;
        } else {
          times[w].push_back(t);
        }
      }
    }
    for (int w = 0; w < kWays; ++w) {
      if (times[w].empty()) continue;
      std::printf("%d->%d\t%s\t%.3f\t%.3f\t%.3f\t%s\n", target.src, target.code, kWayNames[w],
                  first[w],
                  median(times[w]), *std::min_element(times[w].begin(), times[w].end()),
                  times[kLegacy].empty() ? "-"
                  : samePoint(x[kLegacy], y[kLegacy], x[w], y[w]) ? "yes"
                                                                  : "NO");
    }
  }
  return 0;
}

// One point through every way, with the operations' definitions.
int show(int src_code, int dst_code, double x0, double y0) {
  ContextPtr ctx(makeContext());
  for (int w = 0; w < kWays; ++w) {
    const Way way = static_cast<Way>(w);
    if (!available(way)) continue;
    const System src = makeSystem(ctx.get(), way, src_code);
    const System dst = makeSystem(ctx.get(), way, dst_code);
    std::vector<double> x(1, x0), y(1, y0);
    const System* s = &src;
    const System* d = &dst;
    PjPtr op = makeOperation(ctx.get(), way, &s, &d);
    const std::string kind = describeOperation(op.get());
    transform(op.get(), *s, *d, &x, &y);
    std::printf("%s: %.17g %.17g (%s)\n", kWayNames[w], x[0], y[0], kind.c_str());
    if (op) {
      const PJ_PROJ_INFO info = proj_pj_info(op.get());
      std::printf("  %s\n  %s\n", info.description ? info.description : "",
                  info.definition ? info.definition : "");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "codes") return countCodes();
  if (mode == "sweep" && (argc == 4 || argc == 5)) {
    return sweep(std::atoi(argv[2]), std::atoi(argv[3]), argc == 5 ? argv[4] : "all");
  }
  if (mode == "time" && argc >= 3 && argc <= 5) {
    return timeSetUps(std::atoi(argv[2]), argc > 3 ? argv[3] : "", argc > 4 ? std::atoi(argv[4]) : 0);
  }
  if (mode == "show" && argc == 6) {
    return show(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]), std::atof(argv[5]));
  }
  std::fprintf(stderr,
               "usage: epsg-sweep codes | sweep SHARD SHARDS [base] | time ROUNDS [WAY [CODE]] | "
               "show SRC DST X Y\n");
  return 2;
}
