#include "setups.h"

#include <cstring>
#include <list>
#include <stdexcept>
#include <string>
#include <utility>

#include "Cartex.h"
#include "pj_interrupt.h"

void throwIfInterrupted() {
  if (pjclassic::takeInterrupt()) throw Rcpp::internal::InterruptedException();
}

namespace {

// The NUL-terminated text of s; valid only while s lives.
const char* toConstChar(const Rcpp::String& s) { return s.get_cstring(); }

// How many pairs the session keeps: enough for a loop over every UTM zone,
// north and south, at about 40 kB a pair (5 MB in all, bench/cache-memory.R).
const size_t kMaxSetups = 128;

// The session's set-ups, most recently used first, with the definitions they
// were made from. They hold handles of the bridge's context and are released
// before it (releaseSetups). A pair taken by a call leaves its place empty
// until the call gives it back; a call that ends otherwise leaves it empty.
struct KeptSetup {
  std::string src, dst;
  Setup setup;
};
std::list<KeptSetup> kept;

// Whether options(Cartex.cache) leaves the cache on: unset or TRUE; FALSE
// turns it off. Anything else is refused: a value meant to turn it off (0,
// "FALSE", NA) would otherwise leave it on without a word.
bool cacheOn() {
  static SEXP option = Rf_install("Cartex.cache");
  SEXP value = Rf_GetOption1(option);
  if (value == R_NilValue) return true;
  if (TYPEOF(value) == LGLSXP && XLENGTH(value) == 1 && LOGICAL(value)[0] != NA_LOGICAL) {
    return LOGICAL(value)[0] == TRUE;
  }
  throw std::invalid_argument("options(Cartex.cache) must be TRUE or FALSE");
}

// Releases the kept pairs when a handle made now would be made in a context
// made afresh, so that none outlives the context it was made in.
void keepOnlyCurrent() {
  if (!kept.empty() && !pjclassic::pj_context_current()) releaseSetups();
}

// The place kept for src and dst, moved to the front; kept.end() when none.
std::list<KeptSetup>::iterator findKept(const char* src, const char* dst) {
  for (auto place = kept.begin(); place != kept.end(); ++place) {
    if (place->src == src && place->dst == dst) {
      kept.splice(kept.begin(), kept, place);
      return kept.begin();
    }
  }
  return kept.end();
}

}  // namespace

ProjectionPtr makeProjection(const Rcpp::String& definition, const Rcpp::String* partner,
                             bool partner_first) {
  keepOnlyCurrent();
  ProjectionPtr pj(pjclassic::pj_init_plus(toConstChar(definition),
                                           partner ? toConstChar(*partner) : nullptr, partner_first));
  throwIfInterrupted();
  return pj;
}

Setup takeSetup(const Rcpp::String& src, const Rcpp::String& dst) {
  Setup setup;
  setup.cache_on = cacheOn();
  if (!setup.cache_on) {
    releaseSetups();
  } else {
    keepOnlyCurrent();
    auto place = findKept(toConstChar(src), toConstChar(dst));
    if (place != kept.end() && place->setup.from) {
      setup.from = std::move(place->setup.from);
      setup.to = std::move(place->setup.to);
      return setup;
    }
  }
  setup.from = makeProjection(src, &dst, false);
  if (setup.from && std::strcmp(toConstChar(src), toConstChar(dst)) == 0) {
    setup.to.reset(pjclassic::pj_init_same(setup.from.get()));
  } else if (setup.from) {
    setup.to = makeProjection(dst, &src, true);
  }
  return setup;
}

bool setupKept(const Rcpp::String& src, const Rcpp::String& dst) {
  if (!cacheOn() || !pjclassic::pj_context_current()) return false;
  for (const KeptSetup& place : kept) {
    if (place.src == toConstChar(src) && place.dst == toConstChar(dst)) return bool(place.setup.from);
  }
  return false;
}

void keepSetup(const Rcpp::String& src, const Rcpp::String& dst, Setup setup) {
  if (!setup.cache_on) return;
  auto place = findKept(toConstChar(src), toConstChar(dst));
  if (place == kept.end()) {
    kept.push_front(KeptSetup{toConstChar(src), toConstChar(dst), Setup()});
    place = kept.begin();
  }
  place->setup = std::move(setup);
  if (kept.size() > kMaxSetups) kept.pop_back();
}

void releaseSetups() { kept.clear(); }
