// The +init=epsg: rule: when a pair of "+init=epsg:N" definitions is set up
// from the database's EPSG systems rather than from the systems PROJ's legacy
// rules make of them. It decides (1) which definitions are such (epsgCode),
// (2) which legacy systems are the database's but for their identifier and
// axis order (lookUpAuthority) and (3) which pairs are on one geographic
// system (makeOperation). Only such pairs take the database's systems: the
// library then finds the conversion at once, where from the legacy systems it
// first identifies both by name and searches through other systems, with the
// same outcome when no datum changes.
//
// Its proof is tools/epsg-sweep.sh, which compiles this file into the sweep
// and compares, for every EPSG geographic and projected code, the points this
// rule gives with the legacy systems' bit for bit. Run it again on each new
// PROJ release (and when this file changes): a release may change a legacy
// system or the operations its database finds.
//
// Standalone on purpose (PROJ's headers and PjPtr only, the context passed in), so
// that the sweep builds it without R.
#include "pj_epsg.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "proj_quirks.h"
#if CARTEX_PROJ_CS2CS_PROMOTES_COMPOUND
#include <proj_experimental.h>  // proj_crs_promote_to_3D
#endif

namespace pjclassic {

int epsgCode(const std::string& definition) {
  int code = 0;
  for (size_t start = 0; start < definition.size();) {
    size_t end = definition.find(' ', start);
    if (end == std::string::npos) end = definition.size();
    const std::string token = definition.substr(start, end - start);
    start = end + 1;
    if (token == "+no_defs" || token == "+wktext" || token == "+type=crs") continue;
    if (token.compare(0, 11, "+init=epsg:") != 0 || token.size() == 11 || token.size() > 20 ||
        token.find_first_not_of("0123456789", 11) != std::string::npos) {
      return 0;  // another token makes it another system
    }
    code = std::atoi(token.c_str() + 11);
  }
  return code;
}

// The library's legacy system is EPSG:N rebuilt without its identifier (and
// with longitude, latitude in degrees, or easting, northing): when it is that
// system, EPSG:N with its axes in that order means the same. An "epsg" file
// in PROJ's folders, or a +over, would make another system.
void lookUpAuthority(PJ_CONTEXT* ctx, const PJ* legacy, EpsgSystem* epsg) {
  if (epsg->looked_up) return;
  epsg->looked_up = true;
  const std::string name = "EPSG:" + std::to_string(epsg->code);
  PjPtr authority(proj_create(ctx, name.c_str()));
  if (!authority) return;
  const PJ_TYPE type = proj_get_type(authority.get());
  const char* legacy_name = proj_get_name(legacy);
  const char* authority_name = proj_get_name(authority.get());
  if ((type != PJ_TYPE_GEOGRAPHIC_2D_CRS && type != PJ_TYPE_PROJECTED_CRS) ||
      type != proj_get_type(legacy) || legacy_name == nullptr || authority_name == nullptr ||
      std::strcmp(legacy_name, authority_name) != 0) {
    return;
  }
  PjPtr ordered(proj_normalize_for_visualization(ctx, authority.get()));
  if (!ordered || !proj_is_equivalent_to(legacy, ordered.get(), PJ_COMP_EQUIVALENT)) return;
  PjPtr geographic(proj_crs_get_geodetic_crs(ctx, authority.get()));
  const char* code = geographic ? proj_get_id_code(geographic.get(), 0) : nullptr;
  if (code == nullptr) return;
  epsg->base_code = code;
  epsg->authority = std::move(authority);
}

namespace {

// Whether both are "+init=epsg:" systems that are the database's, on one
// geographic system.
bool onOneDatabaseSystem(PJ_CONTEXT* ctx, const PJ* src, EpsgSystem* src_epsg, const PJ* dst,
                         EpsgSystem* dst_epsg) {
  if (src_epsg->code == 0 || dst_epsg->code == 0) return false;
  lookUpAuthority(ctx, src, src_epsg);
  lookUpAuthority(ctx, dst, dst_epsg);
  return src_epsg->authority && dst_epsg->authority &&
         src_epsg->base_code == dst_epsg->base_code;
}

// The two systems as cs2cs gives them to the library. Before PROJ 9.1, cs2cs
// takes both in three dimensions when either is compound (a horizontal and a
// vertical system), and the library finds other operations for them: with
// PROJ 6, one through a missing optional geoid grid is then left out. Any
// system made here is kept in made.
std::pair<const PJ*, const PJ*> systemsAsCs2cs(PJ_CONTEXT* ctx, const PJ* src, const PJ* dst,
                                               PjPtr made[2]) {
#if CARTEX_PROJ_CS2CS_PROMOTES_COMPOUND
  if (proj_get_type(src) == PJ_TYPE_COMPOUND_CRS || proj_get_type(dst) == PJ_TYPE_COMPOUND_CRS) {
    made[0].reset(proj_crs_promote_to_3D(ctx, nullptr, src));
    made[1].reset(proj_crs_promote_to_3D(ctx, nullptr, dst));
    return {made[0] ? made[0].get() : src, made[1] ? made[1].get() : dst};
  }
#else
  (void)ctx;
  (void)made;
#endif
  return {src, dst};
}

// The two systems an operation from src to dst is made between: the
// database's, when the rule allows it (*database then true), else as cs2cs
// gives them; any system made here is kept in made.
std::pair<const PJ*, const PJ*> operationEnds(PJ_CONTEXT* ctx, const PJ* src, EpsgSystem* src_epsg,
                                              const PJ* dst, EpsgSystem* dst_epsg, PjPtr made[2],
                                              bool* database) {
  *database = onOneDatabaseSystem(ctx, src, src_epsg, dst, dst_epsg);
  if (*database) return {src_epsg->authority.get(), dst_epsg->authority.get()};
  return systemsAsCs2cs(ctx, src, dst, made);
}

// The search proj_create_crs_to_crs runs between src and dst, with its
// spatial criterion; grid_use says which operations with a grid the library
// cannot find stay in the list.
OperationList searchOperations(PJ_CONTEXT* ctx, const PJ* src, const PJ* dst,
                               PROJ_GRID_AVAILABILITY_USE grid_use) {
  std::unique_ptr<PJ_OPERATION_FACTORY_CONTEXT, decltype(&proj_operation_factory_context_destroy)>
      factory(proj_create_operation_factory_context(ctx, nullptr),
              proj_operation_factory_context_destroy);
  if (!factory) return OperationList(nullptr, proj_list_destroy);
  proj_operation_factory_context_set_spatial_criterion(
      ctx, factory.get(), PROJ_SPATIAL_CRITERION_PARTIAL_INTERSECTION);
  proj_operation_factory_context_set_grid_availability_use(ctx, factory.get(), grid_use);
  return OperationList(proj_create_operations(ctx, src, dst, factory.get()), proj_list_destroy);
}

}  // namespace

// The database's systems take longitude or easting first, as the legacy
// systems have them, once the operation is normalized.
PJ* makeOperation(PJ_CONTEXT* ctx, const PJ* src, EpsgSystem* src_epsg, const PJ* dst,
                  EpsgSystem* dst_epsg) {
  PjPtr made[2];
  bool database = false;
  const std::pair<const PJ*, const PJ*> ends = operationEnds(ctx, src, src_epsg, dst, dst_epsg, made, &database);
  PjPtr op(proj_create_crs_to_crs_from_pj(ctx, ends.first, ends.second, nullptr, nullptr));
  if (!database || !op) return op.release();
  return proj_normalize_for_visualization(ctx, op.get());
}

void listOperationGrids(PJ_CONTEXT* ctx, const PJ* src, EpsgSystem* src_epsg, const PJ* dst,
                        EpsgSystem* dst_epsg, std::vector<std::string>* grids) {
  PjPtr made[2];
  bool database = false;
  const std::pair<const PJ*, const PJ*> ends = operationEnds(ctx, src, src_epsg, dst, dst_epsg, made, &database);
  const OperationList list = searchOperations(ctx, ends.first, ends.second,
                                              PROJ_GRID_AVAILABILITY_DISCARD_OPERATION_IF_MISSING_GRID);
  for (int i = 0; list && i < proj_list_get_count(list.get()); ++i) {
    PjPtr op(proj_list_get(ctx, list.get(), i));
    const int count = op ? proj_coordoperation_get_grid_used_count(ctx, op.get()) : 0;
    for (int j = 0; j < count; ++j) {
      const char* name = nullptr;
      if (proj_coordoperation_get_grid_used(ctx, op.get(), j, &name, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr) &&
          name != nullptr) {
        grids->push_back(name);
      }
    }
  }
}

OperationList listCandidates(PJ_CONTEXT* ctx, const PJ* src, EpsgSystem* src_epsg, const PJ* dst,
                             EpsgSystem* dst_epsg) {
  PjPtr made[2];
  bool database = false;
  const std::pair<const PJ*, const PJ*> ends = operationEnds(ctx, src, src_epsg, dst, dst_epsg, made, &database);
  return searchOperations(ctx, ends.first, ends.second, PROJ_GRID_AVAILABILITY_IGNORED);
}

}  // namespace pjclassic
