#include "pj_gridcache.h"

#include "proj_quirks.h"

#if defined(CARTEX_HAVE_SQLITE) && CARTEX_PROJ_HAS_USER_FOLDER
#include <sqlite3.h>

#include <memory>
#include <string>

#include "os.h"
#endif

namespace pjclassic {

#if defined(CARTEX_HAVE_SQLITE) && CARTEX_PROJ_HAS_USER_FOLDER

namespace {

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// The library's piece size (DOWNLOAD_CHUNK_SIZE in its network file manager)
// and its mark for a piece free to be reused.
#define CARTEX_PIECE "16384"
#define CARTEX_INVALIDATED "'invalidated'"

// A piece is whole when its file's size is known and the piece starts at a
// multiple of the piece size inside the file and runs to the next multiple or
// to the file's end.
const char* const kMisfit =
    " FROM chunks LEFT JOIN properties ON properties.url = chunks.url"
    " WHERE chunks.url <> " CARTEX_INVALIDATED " AND NOT ("
    "properties.fileSize IS NOT NULL AND chunks.offset >= 0"
    " AND chunks.offset % " CARTEX_PIECE " = 0 AND chunks.offset < properties.fileSize"
    " AND chunks.data_size = MIN(" CARTEX_PIECE ", properties.fileSize - chunks.offset))";

// The cache file, and its write-ahead log should another program have set
// one up, as the last check left them: a file unchanged since needs no look.
struct Checked {
  std::string path;
  os::FileState file, log;
  bool holds(const std::string& now) const {
    return now == path && file.settled && log.settled && os::fileState(path.c_str()) == file &&
           os::fileState((path + "-wal").c_str()) == log;
  }
};
Checked last_checked;

// Whether the query's one number is above zero.
bool countsSome(sqlite3* db, const std::string& query) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) return false;
  const bool some = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int64(statement, 0) > 0;
  sqlite3_finalize(statement);
  return some;
}

}  // namespace

void dropMisfitPieces(PJ_CONTEXT* ctx) {
  const char* folder = proj_context_get_user_writable_directory(ctx, 0);
  if (folder == nullptr) return;
  const std::string path = std::string(folder) + "/cache.db";
  if (last_checked.holds(path)) return;
  last_checked.path.clear();
  sqlite3* opened = nullptr;
  const int status = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, DatabaseCloser> db(opened);
  if (status != SQLITE_OK) return;
  // The library holds the file locked while it reads or writes a piece, for
  // at most a little over a second (its PROJ_LOCK_MAX_ITERS).
  sqlite3_busy_timeout(db.get(), 1500);
  // Most calls find nothing to mend, and read without taking the write lock.
  bool mended = true;
  if (countsSome(db.get(), std::string("SELECT COUNT(*)") + kMisfit)) {
    const std::string mend =
        std::string("UPDATE chunks SET url = " CARTEX_INVALIDATED ", offset = -1, data_size = 0"
                    " WHERE id IN (SELECT chunks.id") + kMisfit + ")";
    mended = sqlite3_exec(db.get(), mend.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  db.reset();
  if (!mended) return;
  last_checked.path = path;
  last_checked.file = os::fileState(path.c_str());
  last_checked.log = os::fileState((path + "-wal").c_str());
}

#else

void dropMisfitPieces(PJ_CONTEXT*) {}

#endif

}  // namespace pjclassic
