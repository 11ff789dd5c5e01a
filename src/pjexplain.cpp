// What pjcheckcrs and pjtransform3 would do with given definitions and points,
// and why, read from the same set-up, operation and transformation as theirs:
// the bridge notes each failure where it decides it (pj_failure.h). And which
// PROJ the package was built with and runs with, whether it can download
// grids, and where this call's settings find the library's files. (One file
// for both: each file that includes Rcpp adds some 400 kB to the library.)
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Cartex.h"
#include "os.h"
#include "pj_context.h"
#include "pj_definition.h"
#include "pj_failure.h"
#include "pj_lookup.h"
#include "setups.h"
#include "proj_quirks.h"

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

// Whether a definition was set up, the bridge's note on why not, and the
// text before its first token, which is read as nothing.
Rcpp::List definitionAnswer(const Rcpp::String& definition, bool set_up) {
  return namedList({{"definition", text(definition)},
                    {"set_up", logical(set_up)},
                    {"reason", text(set_up ? Rcpp::String(NA_STRING) : textOrNA(pjclassic::lastFailure()))},
                    {"ignored", text(textOrNA(pjclassic::ignoredLead(definition.get_cstring())))}});
}

// Whether op changes coordinates within one datum alone: a conversion, or
// a chain of conversions.
bool onlyConverts(PJ_CONTEXT* ctx, PJ* op) {
  const PJ_TYPE type = proj_get_type(op);
  if (type == PJ_TYPE_CONVERSION) return true;
  if (type != PJ_TYPE_CONCATENATED_OPERATION) return false;
  const int steps = proj_concatoperation_get_step_count(ctx, op);
  for (int i = 0; i < steps; ++i) {
    pjclassic::PjPtr step(proj_concatoperation_get_step(ctx, op, i));
    if (!step || !onlyConverts(ctx, step.get())) return false;
  }
  return steps > 0;
}

// The operation's accuracy in metres: the library's figure, 0 for a
// conversion (exact by definition, as projinfo says), NA when unknown.
double accuracyOf(PJ_CONTEXT* ctx, PJ* op) {
  const double accuracy = proj_coordoperation_get_accuracy(ctx, op);
  if (accuracy >= 0) return accuracy;
  return onlyConverts(ctx, op) ? 0 : NA_REAL;
}

// Whether the library reads the local file at path as a grid (its header:
// a grid cut short after it is still read so). From PROJ 7 a grid step is
// set up on it in the bridge's context, with a grid after it that is never
// found and may be passed by: the library's default context, which
// proj_grid_info uses, would keep the data variables it reads for the
// process, and every context made later starts from a copy of it. (PROJ 6
// keeps none; its proj_grid_info logs an error for each kind of grid the
// file is not, so its logging is muted meanwhile.)
bool readsAsGrid(PJ_CONTEXT* ctx, const std::string& path) {
#if !CARTEX_PROJ_CLASSIC_FILES
  const std::string grids = path + ",@" + os::kNowhere + "cartex-probe";
  return pjclassic::gridStepSetsUp(ctx, "hgridshift", grids) ||
         pjclassic::gridStepSetsUp(ctx, "vgridshift", grids);
#else
  (void)ctx;
  const int level = proj_log_level(nullptr, PJ_LOG_NONE);
  const PJ_GRID_INFO info = proj_grid_info(path.c_str());
  proj_log_level(nullptr, static_cast<PJ_LOG_LEVEL>(level));
  return std::string(info.format) != "missing";
#endif
}

// One grid file an operation uses, as the library names it.
struct GridUse {
  std::string name;  // as the definition wrote it, without "@"
  bool optional = false;
  std::string status;
  std::string path;  // where a found or unreadable file is
  std::string url;
};

// What the library has of one grid: "found" (its path), "unreadable" (a
// file at its path the library does not read as a grid), "download" (the
// network being on: its URL), "built in" (null, which needs no file) or
// "missing" (with the URL the database gives to fetch it from, if any).
// nowhere: the bridge found no file for it; available: the library has it,
// or cannot say; path: the library's, or empty.
GridUse judgeGrid(PJ_CONTEXT* ctx, std::string name, bool nowhere, bool available,
                  const std::string& path, const char* url) {
  GridUse grid;
  grid.optional = !name.empty() && name[0] == '@';
  if (grid.optional) name.erase(0, 1);
  grid.name = name;
  const bool remote = path.compare(0, 7, "http://") == 0 || path.compare(0, 8, "https://") == 0;
  grid.url = remote ? path : (url == nullptr ? "" : url);
  // The library asks for an optional grid's file under its "@" name and
  // finds none; and some releases give no path for a file they found.
  std::string local = remote ? "" : path;
  if (local.empty() && !nowhere && name != "null" && (available || grid.optional)) {
    local = pjclassic::gridPath(ctx, name);
  }
  if (name == "null") {
    grid.status = "built in";
  } else if (!local.empty()) {
    grid.status = readsAsGrid(ctx, local) ? "found" : "unreadable";
    grid.path = local;
  } else if (remote && available) {
    grid.status = "download";
  } else {
    grid.status = "missing";
  }
  return grid;
}

// The grids an operation uses, each judged by judgeGrid. PROJ 6 names a
// +nadgrids= list as one grid: its files are told apart here.
Rcpp::List describeGrids(PJ_CONTEXT* ctx, PJ* op) {
  std::vector<GridUse> grids;
  const int count = std::max(0, proj_coordoperation_get_grid_used_count(ctx, op));
  for (int i = 0; i < count; ++i) {
    const char *short_name = nullptr, *full_name = nullptr, *package = nullptr, *url = nullptr;
    int direct = 0, open_license = 0, available = 0;
    proj_coordoperation_get_grid_used(ctx, op, i, &short_name, &full_name, &package, &url,
                                      &direct, &open_license, &available);
    if (short_name == nullptr) continue;
    const std::string listed = short_name;
    const bool one = listed.find(',') == std::string::npos;
    for (size_t start = 0; start <= listed.size();) {
      size_t end = listed.find(',', start);
      if (end == std::string::npos) end = listed.size();
      const std::string part = listed.substr(start, end - start);
      const std::string name = asWritten(part.c_str());
      const std::string path = !one || name != part || full_name == nullptr ? "" : full_name;
      grids.push_back(judgeGrid(ctx, name, name != part, available != 0 || !one, path, url));
      start = end + 1;
    }
  }
  const R_xlen_t n = static_cast<R_xlen_t>(grids.size());
  Rcpp::CharacterVector names(n), paths(n), status(n), urls(n);
  Rcpp::LogicalVector found(n), optional(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    const GridUse& grid = grids[i];
    names[i] = grid.name;
    optional[i] = grid.optional;
    status[i] = grid.status;
    found[i] = grid.status == "found" || grid.status == "built in";
    paths[i] = textOrNA(grid.path);
    urls[i] = textOrNA(grid.url);
  }
  return namedList({{"name", names}, {"optional", optional}, {"status", status}, {"found", found},
                    {"path", paths}, {"url", urls}});
}

// The operation's name, definition, accuracy, area of use and grids.
Rcpp::List describeOperation(PJ* op) {
  PJ_CONTEXT* ctx = pjclassic::context();
  pjclassic::QuietContext quiet;
  double west = NA_REAL, south = NA_REAL, east = NA_REAL, north = NA_REAL;
  const char* area_name = nullptr;
  if (!proj_get_area_of_use(ctx, op, &west, &south, &east, &north, &area_name)) {
    west = south = east = north = NA_REAL;
  }
  Rcpp::List answer = namedList(
      {{"name", text(textOrNA(proj_get_name(op)))},
       {"definition", text(textOrNA(asWritten(proj_as_proj_string(ctx, op, PJ_PROJ_5, nullptr))))},
       {"accuracy", number(accuracyOf(ctx, op))},
       {"area", namedList({{"name", text(textOrNA(area_name))}, {"west", number(west)},
                           {"south", number(south)}, {"east", number(east)}, {"north", number(north)}})},
       {"grids", describeGrids(ctx, op)}});
  proj_errno_reset(op);  // the questions' errors are not the call's
  return answer;
}

// Every operation the library considers for the pair, in its order: name,
// accuracy, area of use, whether the library can use it now, and its grids
// (a list of describeGrids' answers).
Rcpp::List describeCandidates(Setup* setup) {
  PJ_CONTEXT* ctx = pjclassic::context();
  std::unique_ptr<PJ_OBJ_LIST, decltype(&proj_list_destroy)> list(
      pjclassic::pj_candidates(setup->from.get(), setup->to.get()), proj_list_destroy);
  pjclassic::QuietContext quiet;
  const int count = list ? proj_list_get_count(list.get()) : 0;
  Rcpp::CharacterVector names(count), areas(count);
  Rcpp::NumericVector accuracies(count);
  Rcpp::LogicalVector usable(count);
  Rcpp::List grids(count);
  for (int i = 0; i < count; ++i) {
    pjclassic::PjPtr op(proj_list_get(ctx, list.get(), i));
    if (!op) continue;
    double west, south, east, north;
    const char* area_name = nullptr;
    names[i] = textOrNA(proj_get_name(op.get()));
    accuracies[i] = accuracyOf(ctx, op.get());
    areas[i] = proj_get_area_of_use(ctx, op.get(), &west, &south, &east, &north, &area_name)
                   ? textOrNA(area_name)
                   : Rcpp::String(NA_STRING);
    usable[i] = proj_coordoperation_is_instantiable(ctx, op.get()) != 0;
    grids[i] = describeGrids(ctx, op.get());
  }
  return namedList({{"name", names}, {"accuracy", accuracies}, {"area", areas}, {"usable", usable},
                    {"grids", grids}});
}

// The name of the operation the library used for the last point: from PROJ
// 9.1, which tells which of several it chose; NA before.
Rcpp::String lastUsedOperation(PJ* op) {
#if CARTEX_PROJ_TELLS_LAST_OPERATION
  pjclassic::PjPtr used(proj_trans_get_last_used_operation(op));
  return used ? textOrNA(proj_get_name(used.get())) : Rcpp::String(NA_STRING);
#else
  (void)op;
  return Rcpp::String(NA_STRING);
#endif
}

// Each point as pjtransform3 settles it (a finite pair, NA or Inf), from the
// same transformation of the whole batch (transformPoints), and why: each
// point is then transformed alone again, for the library's reason and the
// operation it used. *call_failed is set, and the note read into
// *call_reason, when a failure took every point, as it takes every point of
// pjtransform3's call; *failed_alone when a grid failed a point alone.
Rcpp::List explainPoints(Setup* setup, PJ* op, const Rcpp::NumericVector& x,
                         const Rcpp::NumericVector& y, bool* call_failed,
                         std::string* call_reason, bool* failed_alone) {
  const R_xlen_t n = x.size();
  std::vector<double> X(n), Y(n);
  pjclassic::clearFailure();
  if (transformPoints(setup, x.begin(), y.begin(), n, X.data(), Y.data()) && !*call_failed) {
    *call_failed = true;
    *call_reason = pjclassic::lastFailure();
  }
  pjclassic::PointWords words;  // the library's errors for each failing point
  Rcpp::CharacterVector result(n), reason(n), used(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    used[i] = NA_STRING;
    reason[i] = NA_STRING;
    if (std::isnan(x[i]) || std::isnan(y[i])) {
      result[i] = "NA";
      reason[i] = "a coordinate is missing";
      continue;
    }
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
      result[i] = "Inf";
      reason[i] = "a coordinate is infinite";
      continue;
    }
    if (*call_failed) {
      result[i] = "Inf";
      reason[i] = textOrNA(*call_reason);
      continue;
    }
    double xs = x[i], ys = y[i];
    pjclassic::clearFailure();
    const bool grid_failed = pjclassic::pj_transform(setup->from.get(), setup->to.get(), 1, &xs, &ys) != 0;
    throwIfInterrupted();
    *failed_alone = *failed_alone || grid_failed;
    // The transformation may have made the operation again.
    if (op != nullptr) op = pjclassic::pj_operation(setup->from.get(), setup->to.get());
    // Read before any other question to the library resets it.
    const int error = op != nullptr ? proj_errno(op) : 0;
    const bool alone_ok = !grid_failed && std::isfinite(xs) && std::isfinite(ys);
    if (std::isfinite(X[i])) {
      if (alone_ok && op != nullptr) used[i] = lastUsedOperation(op);
      result[i] = "ok";
      continue;
    }
    result[i] = "Inf";
    if (alone_ok) {
      reason[i] = "the library gives no finite answer for it within the whole call, where alone it "
                  "transforms (its answer for a point can depend on the points before it)";
    } else if (grid_failed) {
      reason[i] = textOrNA(pjclassic::lastFailure());
    } else {
      const std::string text = pjclassic::errorText(pjclassic::context(), error);
      std::string said = pjclassic::withLibraryWords(text.empty() ? "the library gives no finite answer" : text);
#if defined(PROJ_ERR_OTHER_NETWORK_ERROR)
      // The library may ask nothing again of a grid whose download failed
      // earlier in the call (the batch's), and then says nothing of it.
      const std::string failed = pjclassic::downloadsFailedInCall();
      if (error == PROJ_ERR_OTHER_NETWORK_ERROR && said == text && !failed.empty()) {
        said += " (downloads that failed in this call: " + failed + ")";
      }
#endif
      reason[i] = said;
    }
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
  answer["candidates"] = describeCandidates(&setup);
  bool failed_alone = false;
  if (x.size() > 0) {
    answer["points"] = explainPoints(&setup, op, x, y, &call_failed, &call_reason, &failed_alone);
  }
  answer["reason"] = call_failed ? textOrNA(call_reason) : Rcpp::String(NA_STRING);
  // As pjtransform3 leaves the pair once it has answered the whole call (and
  // not one a grid failed in since).
  if (!call_failed && !failed_alone) keepSetup(src, dst, std::move(setup));
  return answer;
}

namespace {

#if defined(CARTEX_HAVE_CURL) && !CARTEX_PROJ_CLASSIC_FILES
const bool kDownloadsBuilt = true;
#else
const bool kDownloadsBuilt = false;
#endif

#if defined(CARTEX_HAVE_CURL)
const bool kCurlBuilt = true;
#else
const bool kCurlBuilt = false;
#endif

// The variables that name the library's data folders.
const char* const kDataVariables[] = {"PROJ_DATA", "PROJ_LIB"};

// Unsets the library's data variables while it lives, and puts back the
// values it found on every way out.
class DataVariablesUnset {
 public:
  DataVariablesUnset() {
    for (const char* name : kDataVariables) {  // every value copied before any is unset
      const char* value = std::getenv(name);
      saved_.emplace_back(value != nullptr, value != nullptr ? value : "");
    }
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].first) os::setVariable(kDataVariables[i], nullptr);
    }
  }
  ~DataVariablesUnset() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].first) os::setVariable(kDataVariables[i], saved_[i].second.c_str());
    }
  }
  DataVariablesUnset(const DataVariablesUnset&) = delete;
  DataVariablesUnset& operator=(const DataVariablesUnset&) = delete;

 private:
  std::vector<std::pair<bool, std::string>> saved_;  // set, and the value
};

}  // namespace

// The library's release and search folders. proj_info() reads the data
// variables in the library's default context, which keeps a value it read
// for the process, and every context made later starts from a copy of it:
// so it is asked while they are unset, and the folders they name are put in
// place of the ones it then lists after the user's own folder.
std::pair<std::string, std::vector<std::string>> releaseAndFolders(PJ_CONTEXT* ctx) {
  std::string release;
  std::vector<std::string> folders;
  {
    const DataVariablesUnset unset;
    const PJ_INFO info = proj_info();
    release = info.version;
    if (info.searchpath != nullptr && info.searchpath[0] != '\0') folders = pjclassic::foldersOf(info.searchpath);
  }
  const char* data = pjclassic::dataVariable();
  if (data != nullptr && data[0] != '\0') {
#if CARTEX_PROJ_HAS_USER_FOLDER
    const char* own = proj_context_get_user_writable_directory(ctx, 0);
    const bool first_own = own != nullptr && !folders.empty() && folders[0] == own;
#else
    (void)ctx;
    const bool first_own = false;
#endif
    folders.resize(first_own ? 1 : 0);
    for (const std::string& folder : pjclassic::foldersOf(data)) folders.push_back(folder);
  }
  return {release, folders};
}

Rcpp::List pjlibrary() {
  pjclassic::refreshContext();
  PJ_CONTEXT* ctx = pjclassic::context();
  const char* database = proj_context_get_database_path(ctx);
  const std::string built = std::to_string(PROJ_VERSION_MAJOR) + "." +
                            std::to_string(PROJ_VERSION_MINOR) + "." + std::to_string(PROJ_VERSION_PATCH);
  const auto running = releaseAndFolders(ctx);
  return namedList(
      {{"proj_built", text(built)},
       {"proj_running", text(running.first)},
       {"curl", logical(kCurlBuilt)},
       {"downloads", logical(kDownloadsBuilt)},
       {"database", text(database != nullptr ? Rcpp::String(database) : Rcpp::String(NA_STRING))},
       {"folders", Rcpp::CharacterVector(Rcpp::wrap(running.second))}});
}
