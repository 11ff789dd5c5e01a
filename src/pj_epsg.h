// Which "+init=epsg:N" pairs the bridge sets up from PROJ's database instead
// of the legacy systems, with the same points (src/pj_epsg.cpp says why and
// how that is proved).
#ifndef CARTEX_PJ_EPSG_H
#define CARTEX_PJ_EPSG_H

#include <proj.h>

#include <memory>
#include <string>
#include <vector>

#include "pj_context.h"

namespace pjclassic {

// The code N when the definition, as read, is "+init=epsg:N" with at most
// +no_defs, +wktext and +type=crs beside; 0 otherwise.
int epsgCode(const std::string& definition);

// What the rule keeps for one "+init=epsg:N" system: its code (0 for any
// other definition) and, looked up when an operation is first made from or to
// it, the database's EPSG:N when the legacy system is that one but for its
// identifier and axis order, with the code of the geographic system it is on.
struct EpsgSystem {
  int code = 0;
  bool looked_up = false;
  PjPtr authority;
  std::string base_code;
};

// Looks up the database's system for a legacy system made from
// "+init=epsg:<epsg->code>", once; epsg->authority stays null when it is not
// that system.
void lookUpAuthority(PJ_CONTEXT* ctx, const PJ* legacy, EpsgSystem* epsg);

// The operation from the legacy system src to dst, as cs2cs makes it (no
// options, axis order as the definitions say), from the database's systems
// where the rule allows it; null when none links them. The caller owns it.
PJ* makeOperation(PJ_CONTEXT* ctx, const PJ* src, EpsgSystem* src_epsg, const PJ* dst,
                  EpsgSystem* dst_epsg);

// Adds to grids the name of each grid of every operation that makeOperation's
// library chooses among, as the operation names it: the same search again.
void listOperationGrids(PJ_CONTEXT* ctx, const PJ* src, EpsgSystem* src_epsg, const PJ* dst,
                        EpsgSystem* dst_epsg, std::vector<std::string>* grids);

// A list of operations the library made, destroyed on every way out.
typedef std::unique_ptr<PJ_OBJ_LIST, decltype(&proj_list_destroy)> OperationList;

// Every operation the library's search finds between the systems
// makeOperation takes, in its order, those with a grid it cannot find
// included (proj_create_crs_to_crs leaves them out); null when the search
// fails.
OperationList listCandidates(PJ_CONTEXT* ctx, const PJ* src, EpsgSystem* src_epsg, const PJ* dst,
                             EpsgSystem* dst_epsg);

}  // namespace pjclassic

#endif
