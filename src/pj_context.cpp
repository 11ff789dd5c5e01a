// The classic library had a process-wide default context of its own, silent
// unless PROJ_DEBUG was set, and it looked PROJ_LIB up at every file it
// opened. The current library's default context is shared with every other
// user of PROJ in the process (sf, terra), which configure it, so the bridge
// makes its own. A new context starts as a copy of the shared one, so
// everything another package may have set there is set again here. The
// settings a context is made with are read from the environment, and a call
// that finds them changed gets a context made afresh.
#include "pj_context.h"

#include <R_ext/Print.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "os.h"
#include "pj_failure.h"
#include "pj_files.h"
#include "pj_freshness.h"
#include "pj_gridcache.h"
#include "pj_network.h"
#include "pj_versions.h"
#include "proj_quirks.h"
#include "text.h"

#if defined(CARTEX_HAVE_TIFF)
#include <tiffio.h>
#endif

namespace pjclassic {

namespace {

// The variables a context is made from, and where each is kept.
enum SettingIndex { kData, kLib, kDebug, kNetwork, kInitRules, kEndpoint, kSettings };
const char* const kSettingNames[kSettings] = {"PROJ_DATA",    "PROJ_LIB",
                                              "PROJ_DEBUG",   "PROJ_NETWORK",
                                              "PROJ_USE_PROJ4_INIT_RULES",
                                              "PROJ_NETWORK_ENDPOINT"};

// One variable's value, or its absence.
struct Setting {
  bool set = false;
  std::string value;
};

PJ_CONTEXT* bridge_context = nullptr;
Network* bridge_network = nullptr;  // the context's own transfers: released after it
bool pieces_checked = false;        // cache.db's pieces looked at in this call, for this context
Setting made_with[kSettings];  // what bridge_context was made with
int live_handles = 0;

// What the logger prints: the level PROJ_DEBUG asks for, and the context
// whose error state a negative level waits for; nothing, and nothing kept,
// while a QuietContext lives.
struct LogFilter {
  PJ_CONTEXT* ctx = nullptr;
  int level = PJ_LOG_NONE;
  bool quiet = false;
};
LogFilter log_filter;

// Prints a message to R's standard error stream, as the library would print
// it, when its level is one PROJ_DEBUG lets through. The library's own
// logging obeys its level, but some of its messages reach the logger
// whatever the level says.
void printMessage(const LogFilter* filter, int level, const char* message) noexcept {
  int allowed = filter->level;
  if (allowed < 0) {  // logs only once an error is set, as the library does
    if (proj_context_errno(filter->ctx) == 0) return;
    allowed = -allowed;
  }
  if (level <= allowed) REprintf("%s\n", message);
}

// The bridge's logger: keeps the library's errors as its own words for the
// failure being noted (pj_failure.h), and prints what PROJ_DEBUG asks for.
void logMessage(void* data, int level, const char* message) noexcept {
  const LogFilter* filter = static_cast<const LogFilter*>(data);
  if (filter->quiet) return;
  if (level == PJ_LOG_ERROR) hearLibrary(message);
  if (filter->level != PJ_LOG_NONE) printMessage(filter, level, message);
}

// The level the library logs at: PROJ_DEBUG's, or without it its errors
// alone, which the logger keeps and does not print.
PJ_LOG_LEVEL libraryLevel() {
  return static_cast<PJ_LOG_LEVEL>(log_filter.level != PJ_LOG_NONE ? log_filter.level : PJ_LOG_ERROR);
}

void dropMessage(void*, int, const char*) noexcept {}

// A number read as the library reads it: within its lowest level.
int clampedLevel(const char* value) {
#if CARTEX_PROJ_HAS_ERROR_CODES
  const int lowest = PJ_LOG_TRACE;
#else
  const int lowest = PJ_LOG_DEBUG_MINOR;
#endif
  const int level = std::atoi(value);
  return level >= -lowest ? level : lowest;
}

// The log level for PROJ_DEBUG's value, read as the linked library reads it.
// Before PROJ 9.3 any value is a number (atoi: a word is 0, silence). From
// 9.3 on, ON is the debug level and a value that starts with "-" or a digit a
// number; the library takes OFF and any other value as its default, which
// for the package is silence.
int debugLevel(const char* value) {
#if CARTEX_PROJ_DEBUG_ON_IS_DEBUG
  if (chars::equalsIgnoringCase(value, "ON")) return PJ_LOG_DEBUG;
  if (value[0] == '-' || (value[0] >= '0' && value[0] <= '9')) return clampedLevel(value);
  return PJ_LOG_NONE;
#else
  return clampedLevel(value);
#endif
}

// The value of a variable as the context was made, or null when it was unset.
const char* setting(SettingIndex index) {
  return made_with[index].set ? made_with[index].value.c_str() : nullptr;
}

bool isSet(const char* value) { return value != nullptr && value[0] != '\0'; }

// The package's own copy of the library's files (the Windows build brings
// proj.db, which a user's machine has nowhere else), searched when the user
// names no data folder of their own.
void searchBundledData(PJ_CONTEXT* ctx) {
  if (isSet(setting(kData)) || isSet(setting(kLib))) return;
  const std::string bundled = os::bundledDataFolder();
  if (bundled.empty()) return;
  const char* folder = bundled.c_str();
  proj_context_set_search_paths(ctx, 1, &folder);
}

}  // namespace

const char* dataVariable() {
#if CARTEX_PROJ_READS_PROJ_DATA
  return setting(kData) != nullptr ? setting(kData) : setting(kLib);
#else
  return setting(kLib);
#endif
}

namespace {

// Counts the database the context opened, and each data folder's proj.db,
// among the paths the library looked at: SQLite opens them, not the bridge's
// file access, and a database that changes, goes or appears is a change that
// makes the context afresh.
void noteDatabase(PJ_CONTEXT* ctx) {
  const char* path = proj_context_get_database_path(ctx);
  if (path != nullptr) noteLookedAt(path);
  const char* value = dataVariable();
  if (value == nullptr || value[0] == '\0') return;
  for (const std::string& folder : foldersOf(value)) noteLookedAt((folder + "/proj.db").c_str());
}

#if CARTEX_PROJ_SHARES_DATABASE_CONNECTIONS
// PROJ 8 and later keep one connection to each database path for the
// process, so a proj.db rewritten, truncated or replaced in place would go on
// answering from that connection. A version of it not seen before is opened
// under a name of its own (currentName), as a fresh process opens the file
// as it is. Where that fails, the library would go back to the connection it
// keeps; a fresh process has no database then, so the context is left to
// open its database through a file system SQLite does not have, which fails
// every time.
void openDatabaseAsItIs(PJ_CONTEXT* ctx) {
  const char* path = proj_context_get_database_path(ctx);
  if (path == nullptr) return;
  const std::string opened = path;
  const std::string current = currentName(opened);
  if (current == opened) return;
  if (current.empty() || !proj_context_set_database_path(ctx, current.c_str(), nullptr, nullptr)) {
    proj_context_set_sqlite3_vfs_name(ctx, "cartex-no-database");
  }
}
#endif

#if !CARTEX_PROJ_CLASSIC_FILES
// PROJ_NETWORK read as the library reads it.
bool networkOn(const char* value) {
  return value != nullptr && (chars::equalsIgnoringCase(value, "ON") ||
                              chars::equalsIgnoringCase(value, "YES") ||
                              chars::equalsIgnoringCase(value, "TRUE"));
}

// Where the library looks for grids when nothing has changed it.
const char* endpoint(const char* value) {
  return value != nullptr && value[0] != '\0' ? value : "https://cdn.proj.org";
}

// Sets back to the library's defaults what the copy took from the shared
// context's network settings: the endpoint, the certificate bundle (left to
// the variables the library reads), the user's folder and the cache of grid
// pieces; the network stays off unless the user's PROJ_NETWORK turns it on,
// and then downloads through the package's own transfers.
void resetNetwork(PJ_CONTEXT* ctx) {
  const char* url = endpoint(setting(kEndpoint));
  proj_context_set_url_endpoint(ctx, url);
#if CARTEX_PROJ_HAS_CA_BUNDLE_SETTING
  proj_context_set_ca_bundle_path(ctx, nullptr);
#endif
#if CARTEX_PROJ_HAS_USER_FOLDER_SETTING
  proj_context_set_user_writable_directory(ctx, nullptr, 0);
#endif
  proj_grid_cache_set_enable(ctx, 1);
  proj_grid_cache_set_filename(ctx, nullptr);
  proj_grid_cache_set_max_size(ctx, 300);
  proj_grid_cache_set_ttl(ctx, 86400);
  proj_context_set_enable_network(ctx, 0);
  if (networkOn(setting(kNetwork))) bridge_network = useOwnNetwork(ctx, url);
}

// The folders PROJ searches when its data variable is set: the user's own
// folder, then the variable's. A copy of the shared context keeps the value
// the shared one read first, so the folders are given from the value now.
void searchDataFolders(PJ_CONTEXT* ctx) {
  const char* value = dataVariable();
  if (value == nullptr || value[0] == '\0') return;
  std::vector<std::string> folders;
  const char* skip = std::getenv("PROJ_SKIP_READ_USER_WRITABLE_DIRECTORY");
  if (skip == nullptr || skip[0] == '\0') {
    folders.push_back(proj_context_get_user_writable_directory(ctx, 0));
  }
  for (const std::string& folder : foldersOf(value)) folders.push_back(folder);
  std::vector<const char*> paths;
  for (const std::string& folder : folders) paths.push_back(folder.c_str());
  proj_context_set_search_paths(ctx, static_cast<int>(paths.size()), paths.data());
}

#else

// PROJ 6 takes its network and its user's folder from nowhere else, and reads
// its data variable at every look-up.
void resetNetwork(PJ_CONTEXT*) {}
void searchDataFolders(PJ_CONTEXT*) {}

#endif

PJ_CONTEXT* makeContext() {
  PJ_CONTEXT* ctx = proj_context_create();
  if (ctx == nullptr) return nullptr;

  // Silent while it is set up: what the library says here (opening proj.ini
  // and proj.db) is not said by cs2cs, which never sets these.
  proj_log_func(ctx, nullptr, dropMessage);
  proj_log_level(ctx, PJ_LOG_NONE);

  // The library's own rules for finding its files and its database, not
  // another package's.
  proj_context_set_search_paths(ctx, 0, nullptr);
  searchDataFolders(ctx);
  searchBundledData(ctx);
  proj_context_set_file_finder(ctx, nullptr, nullptr);
  if (!openRegularFilesOnly(ctx)) {
    proj_context_destroy(ctx);
    return nullptr;
  }
#if !CARTEX_PROJ_CLASSIC_FILES
  proj_context_set_sqlite3_vfs_name(ctx, nullptr);
  // Opens the library's own proj.db now. Without one the library keeps the
  // path it had. (Before PROJ 7 a copy takes no database path.)
  proj_context_set_database_path(ctx, nullptr, nullptr, nullptr);
#endif
#if CARTEX_PROJ_SHARES_DATABASE_CONNECTIONS
  openDatabaseAsItIs(ctx);
#endif

  noteDatabase(ctx);

  // +init= as the classic library read it; the library itself lets the
  // user's PROJ_USE_PROJ4_INIT_RULES outrank this.
  proj_context_use_proj4_init_rules(ctx, 1);
  resetNetwork(ctx);

  // The library logs some messages whatever the log level says (all of its
  // errors before PROJ 8), so without PROJ_DEBUG only the bridge's logger,
  // which prints none of them then, keeps them off the console.
  const char* debug = setting(kDebug);
  log_filter.ctx = ctx;
  log_filter.level = debug != nullptr ? debugLevel(debug) : PJ_LOG_NONE;
  proj_log_func(ctx, &log_filter, logMessage);
  proj_log_level(ctx, libraryLevel());
  return ctx;
}

// Looks at cache.db's pieces once a call for each context, before the
// library can read one: at the call's start for a kept context, where it is
// made for a context made within the call.
void checkPiecesOnce() {
  if (bridge_network == nullptr || bridge_context == nullptr || pieces_checked) return;
  dropMisfitPieces(bridge_context);
  pieces_checked = true;
}

void readSettings() {
  for (int i = 0; i < kSettings; ++i) {
    const char* value = std::getenv(kSettingNames[i]);
    made_with[i].set = value != nullptr;
    made_with[i].value = value != nullptr ? value : "";
  }
  recordEnvironment();
}

}  // namespace

std::vector<std::string> foldersOf(const char* value) {
  std::vector<std::string> folders;
  for (const char* start = value;; ++start) {
    const char* end = std::strchr(start, os::kFolderSeparator);
    folders.push_back(end != nullptr ? std::string(start, end) : std::string(start));
    if (end == nullptr) break;
    start = end;
  }
  return folders;
}

PJ_CONTEXT* context() {
  if (bridge_context == nullptr) bridge_context = makeContext();
  if (bridge_context == nullptr) throw std::bad_alloc();
  checkPiecesOnce();
  return bridge_context;
}

bool contextCurrent() {
  return bridge_context != nullptr && recordHolds();
}

bool contextFetches() { return bridge_network != nullptr; }

std::string downloadsFailedInCall() { return failedInCall(bridge_network); }

void refreshContext() {
  // Handles refer to the context they were made in.
  if (live_handles > 0 || contextCurrent()) return;
  releaseContext();
  readSettings();
}

void countHandle(int change) {
  if ((live_handles += change) == 0) closeLeftovers(bridge_network);
}

namespace {
bool point_words = false;  // a PointWords lives
}  // namespace

PointLogging::PointLogging() {
  if (bridge_context != nullptr && !point_words && !log_filter.quiet) {
    proj_log_level(bridge_context, static_cast<PJ_LOG_LEVEL>(log_filter.level));
  }
}

PointLogging::~PointLogging() {
  if (bridge_context != nullptr && !point_words && !log_filter.quiet) {
    proj_log_level(bridge_context, libraryLevel());
  }
}

PointWords::PointWords() { point_words = true; }

PointWords::~PointWords() { point_words = false; }

QuietContext::QuietContext() : was_quiet_(log_filter.quiet), ctx_(bridge_context) {
  log_filter.quiet = true;
  if (ctx_ != nullptr) level_ = proj_log_level(ctx_, PJ_LOG_NONE);
}

// The level it found, in the context it found (a PointLogging's within a
// batch); a context made meanwhile logs at the library's level.
QuietContext::~QuietContext() {
  log_filter.quiet = was_quiet_;
  if (bridge_context == nullptr) return;
  if (bridge_context == ctx_) {
    proj_log_level(ctx_, static_cast<PJ_LOG_LEVEL>(level_));
  } else if (!was_quiet_) {
    proj_log_level(bridge_context, libraryLevel());
  }
}

namespace {

// The last error libtiff reported in the call, for the reason of a failure.
std::string tiff_error;

#if defined(CARTEX_HAVE_TIFF)
// libtiff's handlers another package set (or its default), while a call has
// its own.
TIFFErrorHandler saved_tiff_error = nullptr;
TIFFErrorHandler saved_tiff_warning = nullptr;
bool tiff_handled = false;

// A libtiff message, at level, as the library's logger takes it.
void tiffMessage(int level, const char* module, const char* format, va_list args) noexcept {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  if (level == PJ_LOG_ERROR) {
    try {
      tiff_error = module != nullptr ? std::string(module) + ": " + text : std::string(text);
    } catch (...) {
    }
  }
  char line[600];
  std::snprintf(line, sizeof line, "%s%s%s", module != nullptr ? module : "", module != nullptr ? ": " : "",
                text);
  if (log_filter.level != PJ_LOG_NONE && !log_filter.quiet) printMessage(&log_filter, level, line);
}

void tiffError(const char* module, const char* format, va_list args) {
  tiffMessage(PJ_LOG_ERROR, module, format, args);
}

void tiffWarning(const char* module, const char* format, va_list args) {
  tiffMessage(PJ_LOG_DEBUG, module, format, args);
}
#endif

}  // namespace

void beginCall() {
  clearFailure();
  startCall(bridge_network);
  // A kept pair may read pieces it has not read yet, with no new context.
  pieces_checked = false;
  checkPiecesOnce();
  tiff_error.clear();
#if defined(CARTEX_HAVE_TIFF)
  if (tiff_handled) return;
  saved_tiff_error = TIFFSetErrorHandler(tiffError);
  saved_tiff_warning = TIFFSetWarningHandler(tiffWarning);
  tiff_handled = true;
#endif
}

void endCall() {
#if defined(CARTEX_HAVE_TIFF)
  if (!tiff_handled) return;
  TIFFSetErrorHandler(saved_tiff_error);
  TIFFSetWarningHandler(saved_tiff_warning);
  tiff_handled = false;
#endif
}

const std::string& lastTiffError() { return tiff_error; }

void releaseContext() {
  if (bridge_context != nullptr) proj_context_destroy(bridge_context);
  bridge_context = nullptr;
  forgetPaths();
  releaseNetwork(bridge_network);
  bridge_network = nullptr;
  pieces_checked = false;
}

}  // namespace pjclassic
