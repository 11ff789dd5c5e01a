#include "pj_lookup.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "os.h"
#include "pj_context.h"
#include "pj_definition.h"
#include "pj_failure.h"
#include "pj_files.h"
#include "pj_freshness.h"
#include "pj_initfile.h"
#include "pj_interrupt.h"
#include "pj_versions.h"
#include "proj_quirks.h"
#include "text.h"

#if CARTEX_PROJ_CLASSIC_FILES
#define ACCEPT_USE_OF_DEPRECATED_PROJ_API_H
#include <proj_api.h>
#endif

namespace pjclassic {

namespace {

// Where the library finds a file: its full path, absolute (empty when it
// finds none: a path relative to the working folder would be read from
// another folder after setwd(), and the library takes "data/x", found in a
// data folder named "data", for a name to look up again), and whether it
// passed by something other than a regular file of that name,
// on which the library's own look-ups (outside the bridge's file access)
// would wait or fail.
struct Found {
  std::string path;
  bool special = false;
};

// Whether path names one of the library's own files, which it may open while
// it looks another file up.
bool isLibraryFile(const std::string& path) {
  const size_t last = path.find_last_of(os::kPathSeparators);
  const std::string part = last == std::string::npos ? path : path.substr(last + 1);
  return part == "proj.db" || part == "proj.ini";
}

// What the library finds for name in ctx, through the bridge's file access.
Found findFile(PJ_CONTEXT* ctx, const std::string& name) {
  Found found;
  if (name.empty()) return found;
  if (os::isPath(name)) {
    noteLookedAt(name.c_str());  // what it names decides what the library is given
    found.path = name[0] == '~' ? name : os::absolutePath(name);  // ~ is the library's to expand
    return found;
  }
  OpenedFiles opened;
  opened.name = name;
  {
    FilesNoted noted(&opened);
    QuietContext quiet;
#if CARTEX_PROJ_CLASSIC_FILES
    char path[4096];
    if (pj_find_file(ctx, name.c_str(), path, sizeof path)) opened.named = path;
#else
    // The library looks a grid up as it looks an init file up. Asked for a
    // vertical grid of that name it opens the file, which the file access
    // notes, and refuses it as no grid; nothing is downloaded meanwhile.
    if (name == "null" || name[0] == '@' || name.find(',') != std::string::npos) {
      return found;  // a grid list would not name this one file
    }
    // After it a grid that is never found, so that the probe always fails:
    // the library keeps the grid lists it has set up, and opens a list it
    // knows only at a point, which would open nothing here.
    gridStepSetsUp(ctx, "vgridshift", name + "," + os::kNowhere + "cartex-probe");
#endif
  }
  // Another file the library opened meanwhile is not the one asked for; but
  // a name its database knows by another (ntv1_can.dat for
  // ca_nrc_ntv1_can.tif) it opens under that name alone. Its own database
  // and settings, which it may open meanwhile, are never that file.
  const bool alias = !opened.first.empty() && !isLibraryFile(opened.first);
  found.path = os::absolutePath(!opened.named.empty() ? opened.named : alias ? opened.first : "");
  found.special = opened.refused_special;
  return found;
}

#if !CARTEX_PROJ_CLASSIC_FILES
// The file each grid name as written first went to the library for, for the
// process: the library keeps the grids it has opened by the name it is given.
std::map<std::string, std::string> first_file_named;
#endif

// Whether item is one of the lines of list (each ended by a newline).
bool listed(const std::string& list, const std::string& item) {
  for (size_t at = list.find(item); at != std::string::npos; at = list.find(item, at + 1)) {
    if ((at == 0 || list[at - 1] == '\n') && list.compare(at + item.size(), 1, "\n") == 0) return true;
  }
  return false;
}

#if CARTEX_PROJ_CLASSIC_FILES
// Whether PROJ 6's reader of grids fails the grid name, asked with no points;
// the files it opened meanwhile go to *opened. It keeps what it read of a
// name for the process, found or not, and reads a name it keeps no more.
bool proj6GridFails(PJ_CONTEXT* ctx, const std::string& name, OpenedFiles* opened) {
  double x = 0, y = 0, z = 0;
  FilesNoted noted(opened);
  QuietContext quiet;
  const bool failed = pj_apply_gridshift(ctx, name.c_str(), 0, 0, 1, &x, &y, &z) != 0;
  pj_ctx_set_errno(ctx, 0);
  return failed;
}

// Whether PROJ 6 opens the grid it is given under name and cannot read it,
// asked of its own reader once for each name (a version of a file,
// currentName), as it reads a grid once for the process and keeps what it
// found. The first time, a grid it cannot read fails the list it is in, as in
// every fresh process; after that it is skipped as missing when optional.
std::map<std::string, bool> proj6_unreadable;
bool proj6CannotRead(PJ_CONTEXT* ctx, const std::string& name) {
  const auto known = proj6_unreadable.find(name);
  if (known != proj6_unreadable.end()) return known->second;
  OpenedFiles opened;
  const bool failed = proj6GridFails(ctx, name, &opened);
  // One the file access refused (src/pj_files.cpp) the library finds missing.
  const bool unreadable = failed && !opened.first.empty();
  proj6_unreadable[name] = unreadable;
  return unreadable;
}

// PROJ 6 reads each grid of a list it has not read before afresh, which sets
// the context's error when it cannot read the grid and clears it otherwise,
// and fails the list when the error is left set. In a fresh process every
// name is read afresh at its first place in the list, unless it was read for
// the other system first. A grid it skips here as read before, optional, is
// renamed when its fresh reading would fail the list.
class FreshReading {
 public:
  // read_before: the names read for the other system, a line each.
  explicit FreshReading(const std::string& read_before) : names_(read_before) {}

  // Notes the grid name at [at, at + size) of the list.
  void note(const std::string& name, bool unreadable, size_t at, size_t size) {
    if (name.empty() || listed(names_, name)) return;
    names_ += name + "\n";
    at_ = unreadable ? at : std::string::npos;
    size_ = size;
    name_ = name;
  }

  // Names the grid that decides as missing and not optional, which fails the
  // list, when a fresh reading of it would.
  void settle(std::string* list) const {
    if (at_ != std::string::npos && (*list)[at_] == '@') {
      list->replace(at_, size_, std::string(os::kNowhere) + name_);
    }
  }

 private:
  std::string names_;
  size_t at_ = std::string::npos;  // the last read afresh, if unreadable
  size_t size_ = 0;
  std::string name_;
};
#endif

// The grid tokens ("nadgrids=..." and "geoidgrids=...") of a definition, a
// line each: its own as written (unless own is null), and those of the +init=
// sections it names, where the library finds them in ctx, as it reads them
// there.
class GridTokens : public FileValues {
 public:
  GridTokens(PJ_CONTEXT* ctx, std::string* own, std::string* in_init)
      : ctx_(ctx), own_(own), in_init_(in_init) {}

  bool locate(const std::string& key, std::string* value) override {
    const size_t colon = value->rfind(':');
    if (key != "init") {
      if (own_ != nullptr) *own_ += key + "=" + *value + "\n";
    } else if (colon != std::string::npos) {
      const Found file = findFile(ctx_, value->substr(0, colon));
      if (!file.path.empty() && !file.special) {
        *in_init_ += initSectionGrids(file.path, value->substr(colon + 1));
      }
    }
    return true;
  }

 private:
  PJ_CONTEXT* ctx_;
  std::string* own_;
  std::string* in_init_;
};

// Reads them from definition, noting no failure: what would refuse it is
// noted when it is set up.
void gridTokens(PJ_CONTEXT* ctx, const char* definition, std::string* own, std::string* in_init) {
  const std::string noted = lastFailure();
  GridTokens tokens(ctx, own, in_init);
  projString(definition, &tokens);
  if (noted.empty()) {
    clearFailure();
  } else {
    noteFailure(noted);
  }
}

#if CARTEX_PROJ_CLASSIC_FILES
// Whether name, without a folder, is a grid PROJ 6's database names.
bool databaseNamesGrid(PJ_CONTEXT* ctx, const std::string& name) {
  if (name.find_first_of(os::kPathSeparators) != std::string::npos) return false;
  QuietContext quiet;
  return proj_grid_get_info_from_database(ctx, name.c_str(), nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr) != 0;
}

// Whether PROJ 6, given the grid name, reads the file at path as it is now:
// asked for a name it keeps, it opens nothing (and one it keeps as missing
// fails); for another, it reads the file found now and keeps it.
bool proj6ReadsAsFound(PJ_CONTEXT* ctx, const std::string& name, const std::string& path) {
  OpenedFiles opened;
  if (proj6GridFails(ctx, name, &opened)) return false;
  return opened.first.empty() ? foundOnlyAs(name, path) : opened.first == path;
}

// Adds the names of the grids that the lines of tokens list, without "@", to
// names, a line each.
void addGridNames(const std::string& tokens, std::string* names) {
  for (size_t line = 0; line < tokens.size();) {
    const size_t line_end = tokens.find('\n', line);
    for (size_t start = tokens.find('=', line) + 1; start <= line_end;) {
      size_t end = std::min(tokens.find(',', start), line_end);
      if (start < end && tokens[start] == '@') ++start;
      if (start < end) names->append(tokens, start, end - start) += '\n';
      start = end + 1;
    }
    line = line_end + 1;
  }
}
#endif

}  // namespace

#if CARTEX_PROJ_CLASSIC_FILES
bool proj6HoldsAsFound(PJ_CONTEXT* ctx, const std::string& grid) {
  const std::string name = grid.compare(0, 1, "@") == 0 ? grid.substr(1) : grid;
  // A grid of the database's operations comes by its name alone; one a
  // definition names goes to the library by its full path, or cancels
  // against the same name on the other side.
  if (os::isPath(name) || !openedBefore(name) || !databaseNamesGrid(ctx, name)) return true;
  const std::string path = findFile(ctx, name).path;
  return !path.empty() && proj6ReadsAsFound(ctx, name, path);
}
#endif

std::string gridPath(PJ_CONTEXT* ctx, const std::string& name) { return findFile(ctx, name).path; }

#if !CARTEX_PROJ_CLASSIC_FILES
bool gridStepSetsUp(PJ_CONTEXT* ctx, const char* step, const std::string& grids) {
  std::string definition = std::string("+proj=") + step + " +grids=";
  appendQuoted(grids.data(), grids.data() + grids.size(), &definition);
  if (std::strcmp(step, "vgridshift") == 0) definition += " +multiplier=1";
  QuietContext quiet;
  const bool network = proj_context_is_network_enabled(ctx);
  if (network) proj_context_set_enable_network(ctx, 0);
  const bool made = PjPtr(proj_create(ctx, definition.c_str())) != nullptr;
  if (network) proj_context_set_enable_network(ctx, 1);
  return made;
}
#endif

bool locateInit(PJ_CONTEXT* ctx, std::string* value) {
  const size_t colon = value->rfind(':');
  if (colon == std::string::npos) return true;  // which the library refuses
  const std::string name = value->substr(0, colon);
  const std::string section = value->substr(colon + 1);
  const Found file = findFile(ctx, name);
  if (file.special) {
    noteFailure("a folder, FIFO or device stands where the init file '" + name +
                "' is looked for");
    return false;
  }
  if (file.path.empty()) {
    if (chars::equalsIgnoringCase(name.c_str(), "epsg") || chars::equalsIgnoringCase(name.c_str(), "IGNF")) {
      return true;
    }
    noteFailure("no init file '" + name + "' in the library's data folders");
    return false;
  }
  if (!initSectionFits(file.path, section)) return false;
  const std::string current = currentName(file.path);
  if (current.empty()) {
    noteFailure("the init file '" + file.path + "' changed more than " +
                std::to_string(kMaxVersions) + " times in the session");
    return false;
  }
  *value = current + ':' + section;
  return true;
}

bool locateGrids(PJ_CONTEXT* ctx, std::string* value, bool mercator_null,
                 const std::string& read_before, bool database_partner) {
  // The network may still give what no folder holds. From PROJ 7 "null" is
  // built in. PROJ 6 reads it from a file and keeps whether it found it, as
  // for any grid, but also reads the name (a Mercator with @null alone,
  // longitudes past 180 when null is the one grid loaded): so, only while no
  // folder holds it, it goes under a name no file has, unless it may be a
  // Mercator's; found, it keeps its own.
#if !CARTEX_PROJ_CLASSIC_FILES
  const bool network = proj_context_is_network_enabled(ctx);
  const bool null_kept = true;
  (void)mercator_null;
#else
  const bool network = false;
  const bool null_kept = mercator_null && value->find(',') == std::string::npos;
#endif
  std::string located;
#if !CARTEX_PROJ_CLASSIC_FILES
  (void)read_before;
  (void)database_partner;
#else
  FreshReading reading(read_before);
#endif
  bool first = true;
  for (size_t start = 0; start <= value->size();) {
    size_t end = value->find(',', start);
    if (end == std::string::npos) end = value->size();
    std::string grid = value->substr(start, end - start);
    start = end + 1;
    const bool optional = !grid.empty() && grid[0] == '@';
    const std::string name = optional ? grid.substr(1) : grid;
#if CARTEX_PROJ_CLASSIC_FILES
    bool unreadable = false;
#endif
    if (!name.empty() && !(name == "null" && null_kept)) {
      const std::string path = findFile(ctx, name).path;
      if (path.empty() || os::fileState(path.c_str()).kind != os::FileState::kRegular) {
        if (!network && (CARTEX_PROJ_CLASSIC_FILES || openedBefore(name))) {
          grid = (optional ? "@" : "") + std::string(os::kNowhere) + name;
        }
      } else if (name != "null") {
        // PROJ 7 on keeps, for the process, the grid lists its hgridshift
        // steps have opened, and sets such a step up again without opening
        // them: a grid goes under the name written only for the first
        // version of the first file it named, else by its path, a version
        // of a file under a name of its own, so that the step is set up as
        // in a fresh process. PROJ 6 takes every grid by path.
#if !CARTEX_PROJ_CLASSIC_FILES
        const bool versioned = true;
#else
        const bool versioned = !database_partner || !databaseNamesGrid(ctx, name) ||
                               !proj6ReadsAsFound(ctx, name, path);
#endif
        std::string given = name;
        if (versioned) {
          given = currentName(path);
          if (given.empty()) {
            noteFailure("the grid '" + path + "' changed more than " +
                        std::to_string(kMaxVersions) + " times in the session");
            return false;
          }
#if !CARTEX_PROJ_CLASSIC_FILES
          if (given == path && first_file_named.emplace(name, path).first->second == path) given = name;
#else
          unreadable = proj6CannotRead(ctx, given);
#endif
        }
        grid = (optional ? "@" : "") + given;
      }
    }
    if (!first) located += ',';
    first = false;
#if CARTEX_PROJ_CLASSIC_FILES
    reading.note(name, unreadable, located.size(), grid.size());
#endif
    located += grid;
  }
#if CARTEX_PROJ_CLASSIC_FILES
  reading.settle(&located);
#endif
  *value = located;
  return true;
}

bool Partner::locate(PJ_CONTEXT* ctx, const std::string& key, std::string* value,
                     bool mercator_null) {
  if (!read_ && definition_ != nullptr) {
#if !CARTEX_PROJ_CLASSIC_FILES
    (void)first_;  // only PROJ 6 reads the source's grids afresh once
    gridTokens(ctx, definition_, nullptr, &in_init_);
    if (interruptPending()) return false;
#else
    std::string own;
    gridTokens(ctx, definition_, &own, &in_init_);
    if (interruptPending()) return false;
    if (first_) {
      addGridNames(own, &read_before_);
      addGridNames(in_init_, &read_before_);
    }
#endif
  }
  read_ = true;
  if (listed(in_init_, key + "=" + *value)) return true;
  return locateGrids(ctx, value, mercator_null, read_before_,
                     definition_ != nullptr && std::strstr(definition_, "init=") != nullptr);
}

}  // namespace pjclassic
