// The library context that every bridge call works in.
//
// The bridge's state, each piece in the file that owns it, all of it for one
// R session at a time (R calls the bridge from one thread):
// - pj_context.cpp: the context, with its own transfers (pj_network.cpp's
//   Network) and what it was made with (the settings, the environment entries
//   read), from its first use until refreshContext finds them changed while no
//   handle lives, or until the package is unloaded (pj_release_context); the
//   count of live handles; the logger's level, muted while a QuietContext
//   lives.
// - pj_classic.cpp: each handle (Projection), owned by whoever called
//   pj_init_plus until pj_free, with the operation last made from it and what
//   the +init=epsg: rule looked up for it (pj_epsg.cpp); the serial that tells
//   handles apart, for the process.
// - pj_files.cpp: where FilesNoted notes what the library opens, while one
//   lives.
// - pj_freshness.cpp: the environment entries the context was made from and
//   the paths looked at in it, with their watch, until it is released.
// - pj_lookup.cpp: the versions seen of each +init= file, grid and
//   database, for the process, as the library keeps what it read from them
//   for the process.
// - pj_interrupt.cpp: a Ctrl-C taken from R, until the caller raises it.
// - pj_failure.cpp: why the bridge last failed, and the library's errors
//   logged since the note was last cleared.
// - setups.cpp (over the bridge): the session's set-ups, released before
//   the context.
#ifndef CARTEX_PJ_CONTEXT_H
#define CARTEX_PJ_CONTEXT_H

#include <proj.h>

#include <memory>
#include <string>
#include <vector>

namespace pjclassic {

// An object the library made, destroyed on every way out of its scope.
struct PjDeleter {
  void operator()(PJ* pj) const { proj_destroy(pj); }
};
typedef std::unique_ptr<PJ, PjDeleter> PjPtr;

// The bridge's own context, made on first use and kept until the package is
// unloaded (pj_release_context), as the classic library kept its default
// context; never the shared PJ_DEFAULT_CTX that other packages set up. Throws
// std::bad_alloc when the library cannot make one.
PJ_CONTEXT* context();

// Drops the context when it is no longer what a fresh process would make
// (src/pj_freshness.h: PROJ's variables, those naming certificates or the
// user's folder, or a file or folder the library looked at in it, changed),
// so that the next context() makes one from the settings and files as they
// are. Does nothing while a handle made in the context is alive.
void refreshContext();

// Whether the context exists and refreshContext would keep it.
bool contextCurrent();

// Whether the context downloads grids (PROJ_NETWORK on when it was made).
bool contextFetches();

// The downloads that failed in the call under way (failedInCall).
std::string downloadsFailedInCall();

// Releases the context and what it was made with (pj_release_context).
void releaseContext();

// Starts a call of the package's: the context's downloads start their common
// budget (src/pj_network.h), and libtiff's messages (PROJ reads GeoTIFF grids
// with it, and never sets its handlers, so they would go to standard error)
// go where the library's own go until endCall, which puts back the handlers
// that were set before.
void beginCall();
void endCall();

// The last error libtiff reported in the call; empty when none.
const std::string& lastTiffError();

// The folders a list of them names (a data variable's value), split at
// os::kFolderSeparator; one empty name for an empty list.
std::vector<std::string> foldersOf(const char* value);

// The data variable's value as the linked release reads it (PROJ_DATA, from
// 9.1 before PROJ_LIB), in the settings the context was made with; null
// when unset.
const char* dataVariable();

// Counts handles made (+1) and released (-1) in the context.
void countHandle(int change);

// Keeps the context silent while it lives, whatever PROJ_DEBUG says, and its
// errors out of the failure's note: for the bridge's own questions to the
// library, which cs2cs never asks.
class QuietContext {
 public:
  QuietContext();
  ~QuietContext();
  QuietContext(const QuietContext&) = delete;
  QuietContext& operator=(const QuietContext&) = delete;

 private:
  bool was_quiet_;
  PJ_CONTEXT* ctx_;
  int level_ = PJ_LOG_NONE;
};

// While it lives, the library transforms points without logging its errors
// (what PROJ_DEBUG asks for still prints): each would cost a formatted
// message per failing point, and a batch keeps none of them. Unless a
// PointWords lives, as while pjexplain asks why each point fails.
class PointLogging {
 public:
  PointLogging();
  ~PointLogging();
  PointLogging(const PointLogging&) = delete;
  PointLogging& operator=(const PointLogging&) = delete;
};

class PointWords {
 public:
  PointWords();
  ~PointWords();
  PointWords(const PointWords&) = delete;
  PointWords& operator=(const PointWords&) = delete;
};

}  // namespace pjclassic

#endif
