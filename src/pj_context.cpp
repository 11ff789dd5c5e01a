// The classic library had a process-wide default context of its own, silent
// unless PROJ_DEBUG was set. The current library's default context is shared
// with every other user of PROJ in the process (sf, terra), which configure
// it, so the bridge makes its own. A new context starts as a copy of the
// shared one, so everything another package may have set there is set again.
#include "pj_context.h"

#include <R_ext/Print.h>

#include <cctype>
#include <cstdlib>
#include <new>

#include "bundled_data.h"
#include "pj_classic.h"
#include "pj_files.h"

namespace pjclassic {

namespace {

PJ_CONTEXT* bridge_context = nullptr;

void dropMessage(void*, int, const char*) {}

// Where the library's messages go when the user asks for them with PROJ_DEBUG:
// R's standard error stream, as the library would print them.
void printMessage(void*, int, const char* message) { REprintf("%s\n", message); }

bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const int lower_a = std::tolower(static_cast<unsigned char>(*a));
    if (lower_a != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  return *a == *b;
}

// The log level that PROJ_DEBUG asks for, read as the current library reads
// it: ON, OFF, or a number (a negative one logs only once an error is set).
PJ_LOG_LEVEL debugLevel(const char* value) {
  if (equalsIgnoringCase(value, "ON")) return PJ_LOG_DEBUG;
  if (value[0] == '-' || std::isdigit(static_cast<unsigned char>(value[0]))) {
    const int level = std::atoi(value);
    return static_cast<PJ_LOG_LEVEL>(level >= -PJ_LOG_TRACE ? level : PJ_LOG_TRACE);
  }
  return PJ_LOG_ERROR;
}

#ifdef _WIN32
bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// The library's own rules for finding its files, and on Windows the package's
// copy of them where the user names no folder of their own.
void setSearchPaths(PJ_CONTEXT* ctx) {
  const std::string bundled = bundledDataFolder();
  const char* folder = bundled.c_str();
  const bool use_bundled = !bundled.empty() && !isSet("PROJ_DATA") && !isSet("PROJ_LIB");
  proj_context_set_search_paths(ctx, use_bundled ? 1 : 0, use_bundled ? &folder : nullptr);
}
#else
void setSearchPaths(PJ_CONTEXT* ctx) { proj_context_set_search_paths(ctx, 0, nullptr); }
#endif

#if PROJ_VERSION_MAJOR >= 7
bool userTurnsNetworkOn() {
  const char* value = std::getenv("PROJ_NETWORK");
  return value != nullptr && (equalsIgnoringCase(value, "ON") ||
                              equalsIgnoringCase(value, "YES") ||
                              equalsIgnoringCase(value, "TRUE"));
}
#endif

PJ_CONTEXT* makeContext() {
  PJ_CONTEXT* ctx = proj_context_create();
  if (ctx == nullptr) return nullptr;

  // Silence first: the library logs some messages whatever the log level says
  // (all of its errors before PROJ 8), so only a logger that drops them keeps
  // them off the console.
  const char* debug = std::getenv("PROJ_DEBUG");
  proj_log_func(ctx, nullptr, debug != nullptr ? printMessage : dropMessage);
  proj_log_level(ctx, debug != nullptr ? debugLevel(debug) : PJ_LOG_NONE);

  // The library's own rules for finding its files, not another package's.
  setSearchPaths(ctx);
  proj_context_set_file_finder(ctx, nullptr, nullptr);
  if (!openRegularFilesOnly(ctx)) {
    proj_context_destroy(ctx);
    return nullptr;
  }

  // +init= as the classic library read it; the library itself lets the
  // user's PROJ_USE_PROJ4_INIT_RULES outrank this.
  proj_context_use_proj4_init_rules(ctx, 1);
#if PROJ_VERSION_MAJOR >= 7
  proj_context_set_enable_network(ctx, userTurnsNetworkOn());
#endif
  return ctx;
}

}  // namespace

PJ_CONTEXT* context() {
  if (bridge_context == nullptr) bridge_context = makeContext();
  if (bridge_context == nullptr) throw std::bad_alloc();
  return bridge_context;
}

void pj_release_context() {
  if (bridge_context != nullptr) proj_context_destroy(bridge_context);
  bridge_context = nullptr;
}

}  // namespace pjclassic
