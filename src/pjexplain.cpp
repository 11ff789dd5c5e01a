// What pjcheckcrs and pjtransform3 would do with given definitions and points,
// and why, read from the same set-up, operation and transformation as theirs:
// the bridge notes each failure where it decides it (pj_failure.h). And which
// PROJ the package was built with and runs with, whether it can download
// grids, and where this call's settings find the library's files. (One file
// for both: each file that includes Rcpp adds some 400 kB to the library.)
#include <proj.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Cartex.h"
#include "os.h"
#include "pj_context.h"
#include "pj_failure.h"
#include "projection.h"
#include "proj_version.h"

namespace {

// A text, or NA when there is none.
Rcpp::String textOrNA(const char* text) {
  return text != nullptr && text[0] != '\0' ? Rcpp::String(text) : Rcpp::String(NA_STRING);
}

Rcpp::String textOrNA(const std::string& text) { return textOrNA(text.c_str()); }

// A named list of values in order, each made an R object (and held) before
// the list is: one function for every list here, where Rcpp's List::create
// adds code for each mix of value types.
typedef std::pair<const char*, Rcpp::RObject> Item;
Rcpp::List namedList(std::initializer_list<Item> items) {
  Rcpp::List list(items.size());
  Rcpp::CharacterVector names(items.size());
  R_xlen_t i = 0;
  for (const Item& item : items) {
    list[i] = item.second;
    names[i] = item.first;
    ++i;
  }
  list.attr("names") = names;
  return list;
}

SEXP logical(bool value) { return Rcpp::wrap(value); }
SEXP number(double value) { return Rcpp::wrap(value); }
SEXP text(const Rcpp::String& value) { return Rcpp::wrap(value); }

// text with the bridge's name for a grid it found missing (under os::kNowhere)
// given back as the definition wrote it.
std::string asWritten(const char* text) {
  std::string written = text == nullptr ? "" : text;
  const std::string nowhere = os::kNowhere;
  for (size_t at; (at = written.find(nowhere)) != std::string::npos;) written.erase(at, nowhere.size());
  return written;
}

// Whether a definition was set up, and the bridge's note on why not.
Rcpp::List definitionAnswer(const Rcpp::String& definition, bool set_up) {
  return namedList({{"definition", text(definition)},
                    {"set_up", logical(set_up)},
                    {"reason", text(set_up ? Rcpp::String(NA_STRING) : textOrNA(pjclassic::lastFailure()))}});
}

// The operation's name, definition, accuracy (metres; NA when unknown), area
// of use and the grids it needs, each with whether the library finds it.
Rcpp::List describeOperation(PJ* op) {
  PJ_CONTEXT* ctx = pjclassic::context();
  pjclassic::QuietContext quiet;
  const double accuracy = proj_coordoperation_get_accuracy(ctx, op);
  double west = NA_REAL, south = NA_REAL, east = NA_REAL, north = NA_REAL;
  const char* area_name = nullptr;
  if (!proj_get_area_of_use(ctx, op, &west, &south, &east, &north, &area_name)) {
    west = south = east = north = NA_REAL;
  }
  const int count = proj_coordoperation_get_grid_used_count(ctx, op);
  Rcpp::CharacterVector grid_names(count), grid_paths(count);
  Rcpp::LogicalVector grid_found(count);
  for (int i = 0; i < count; ++i) {
    const char *short_name = nullptr, *full_name = nullptr, *package = nullptr, *url = nullptr;
    int direct = 0, open_license = 0, available = 0;
    proj_coordoperation_get_grid_used(ctx, op, i, &short_name, &full_name, &package, &url,
                                      &direct, &open_license, &available);
    const std::string name = asWritten(short_name);
    const bool nowhere = short_name != nullptr && name != short_name;
    grid_names[i] = short_name == nullptr ? Rcpp::String(NA_STRING) : textOrNA(name);
    grid_paths[i] = nowhere ? Rcpp::String(NA_STRING) : textOrNA(full_name);
    grid_found[i] = available != 0 && !nowhere;
  }
  proj_errno_reset(op);  // the questions' errors are not the call's
  return namedList(
      {{"name", text(textOrNA(proj_get_name(op)))},
       {"definition", text(textOrNA(asWritten(proj_as_proj_string(ctx, op, PJ_PROJ_5, nullptr))))},
       {"accuracy", number(accuracy >= 0 ? accuracy : NA_REAL)},
       {"area", namedList({{"name", text(textOrNA(area_name))}, {"west", number(west)},
                           {"south", number(south)}, {"east", number(east)}, {"north", number(north)}})},
       {"grids", namedList({{"name", grid_names}, {"path", grid_paths}, {"found", grid_found}})}});
}

// The name of the operation the library used for the last point: from PROJ
// 9.1, which tells which of several it chose; NA before.
Rcpp::String lastUsedOperation(PJ* op) {
#if CARTEX_PROJ_AT_LEAST(9, 1)
  pjclassic::PjPtr used(proj_trans_get_last_used_operation(op));
  return used ? textOrNA(proj_get_name(used.get())) : Rcpp::String(NA_STRING);
#else
  (void)op;
  return Rcpp::String(NA_STRING);
#endif
}

// Each point as pjtransform3 settles it (a finite pair, NA or Inf) and why,
// transformed one at a time by the bridge's own transformation. *call_failed
// is set, and the note read into *call_reason, when a failure took every
// point, as it takes every point of pjtransform3's call.
Rcpp::List explainPoints(Setup* setup, PJ* op, const Rcpp::NumericVector& x,
                         const Rcpp::NumericVector& y, bool* call_failed,
                         std::string* call_reason) {
  const R_xlen_t n = x.size();
  Rcpp::CharacterVector result(n), reason(n), used(n);
  std::vector<bool> transformed(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    double xs = x[i], ys = y[i];
    pjclassic::clearFailure();
    const bool failed = pjclassic::pj_transform(setup->from.get(), setup->to.get(), 1, &xs, &ys) != 0;
    throwIfInterrupted();
    // The transformation may have made the operation again.
    if (op != nullptr) op = pjclassic::pj_operation(setup->from.get(), setup->to.get());
    // Read before any other question to the library resets it.
    const int error = op != nullptr ? proj_errno(op) : 0;
    if (failed && !*call_failed) {
      *call_failed = true;
      *call_reason = pjclassic::lastFailure();
    }
    used[i] = !failed && op != nullptr ? lastUsedOperation(op) : Rcpp::String(NA_STRING);
    if (std::isnan(x[i]) || std::isnan(y[i])) {
      result[i] = "NA";
      reason[i] = "a coordinate is missing";
    } else if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
      result[i] = "Inf";
      reason[i] = "a coordinate is infinite";
    } else if (*call_failed) {
      result[i] = "Inf";
      reason[i] = textOrNA(*call_reason);
    } else if (!std::isfinite(xs) || !std::isfinite(ys)) {
      result[i] = "Inf";
      const std::string text = pjclassic::errorText(pjclassic::context(), error);
      reason[i] = text.empty() ? "the library gives no finite answer" : text;
    } else {
      result[i] = "ok";
      reason[i] = NA_STRING;
      transformed[i] = true;
    }
  }
  // Points before the failing one are Inf too, unless missing.
  for (R_xlen_t i = 0; *call_failed && i < n; ++i) {
    if (!transformed[i]) continue;
    result[i] = "Inf";
    reason[i] = textOrNA(*call_reason);
  }
  return namedList({{"result", result}, {"reason", reason}, {"operation", used}});
}

}  // namespace

Rcpp::List pjexplainCrs(Rcpp::String crs) {
  Call call;
  pjclassic::clearFailure();
  const bool set_up = makeProjection(crs) != nullptr;
  return namedList({{"src", definitionAnswer(crs, set_up)}, {"setup", text("fresh")}});
}

Rcpp::List pjexplainPair(Rcpp::String src, Rcpp::String dst, Rcpp::NumericVector x,
                         Rcpp::NumericVector y) {
  Call call;
  const bool kept = setupKept(src, dst);
  pjclassic::clearFailure();
  Setup setup = takeSetup(src, dst);
  Rcpp::List answer = namedList(
      {{"src", definitionAnswer(src, setup.from != nullptr)},
       {"dst", setup.from ? SEXP(definitionAnswer(dst, setup.to != nullptr)) : R_NilValue},
       {"setup", text(kept ? "kept" : "fresh")}});
  if (!setup.from || !setup.to) return answer;

  pjclassic::clearFailure();
  PJ* op = pjclassic::pj_operation(setup.from.get(), setup.to.get());
  bool call_failed = op == nullptr;
  std::string call_reason = pjclassic::lastFailure();
  answer["operation"] = op != nullptr ? SEXP(describeOperation(op)) : R_NilValue;
  if (x.size() > 0) answer["points"] = explainPoints(&setup, op, x, y, &call_failed, &call_reason);
  answer["reason"] = call_failed ? textOrNA(call_reason) : Rcpp::String(NA_STRING);
  // As pjtransform3 leaves the pair once it has answered the whole call.
  if (!call_failed) keepSetup(src, dst, std::move(setup));
  return answer;
}

namespace {

#if defined(CARTEX_HAVE_CURL) && CARTEX_PROJ_AT_LEAST(7, 0)
const bool kDownloadsBuilt = true;
#else
const bool kDownloadsBuilt = false;
#endif

#if defined(CARTEX_HAVE_CURL)
const bool kCurlBuilt = true;
#else
const bool kCurlBuilt = false;
#endif

}  // namespace

Rcpp::List pjlibrary() {
  pjclassic::refreshContext();
  PJ_CONTEXT* ctx = pjclassic::context();
  const PJ_INFO info = proj_info();
  const char* database = proj_context_get_database_path(ctx);
  const std::string built = std::to_string(PROJ_VERSION_MAJOR) + "." +
                            std::to_string(PROJ_VERSION_MINOR) + "." + std::to_string(PROJ_VERSION_PATCH);
  return namedList(
      {{"proj_built", text(built)},
       {"proj_running", text(info.version)},
       {"curl", logical(kCurlBuilt)},
       {"downloads", logical(kDownloadsBuilt)},
       {"database", text(database != nullptr ? Rcpp::String(database) : Rcpp::String(NA_STRING))},
       {"folders", Rcpp::CharacterVector(Rcpp::wrap(info.searchpath != nullptr && info.searchpath[0] != '\0'
                                                       ? pjclassic::foldersOf(info.searchpath)
                                                       : std::vector<std::string>()))}});
}
