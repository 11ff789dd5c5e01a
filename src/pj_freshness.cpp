#include "pj_freshness.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "os.h"

namespace pjclassic {

namespace {

// Whether an environment entry ("NAME=value") is one that the library reads
// for its context or its operations (PROJ's own variables, where it finds
// certificates and the user's folder), or the bridge reads.
bool readForContext(const char* entry) {
  // By the first letter, as most entries are none of these.
  switch (entry[0]) {
    case 'P': return std::strncmp(entry, "PROJ_", 5) == 0;
    case 'C': return std::strncmp(entry, "CURL_CA_BUNDLE=", 15) == 0;
    case 'S': return std::strncmp(entry, "SSL_CERT_FILE=", 14) == 0;
    case 'H': return std::strncmp(entry, "HOME=", 5) == 0;
    case 'X': return std::strncmp(entry, "XDG_DATA_HOME=", 14) == 0;
    case 'L': return std::strncmp(entry, "LOCALAPPDATA=", 13) == 0;
    default: return false;
  }
}

// The entries read for the context as it was made, in the environment's
// order, and the environment's entries as last seen unchanged, with where
// the ones read stood among them.
class EnvironmentRecord {
 public:
  void take() {
    read_.clear();
    seen_.clear();
    read_at_.clear();
    for (char** entry = os::environment(); *entry != nullptr; ++entry) {
      seen_.push_back(*entry);
      if (!readForContext(*entry)) continue;
      read_.push_back(*entry);
      read_at_.push_back(seen_.size() - 1);
    }
  }

  // Entries change place when one is set or unset (setenv and unsetenv,
  // which Sys.setenv and Sys.unsetenv call, never write into an entry), so
  // while they stand where they stood only the ones read are compared.
  bool holds() {
    char** entry = os::environment();
    size_t i = 0;
    for (; entry[i] != nullptr && i < seen_.size(); ++i) {
      if (entry[i] != seen_[i]) return readUnchanged();
    }
    if (entry[i] != nullptr || i != seen_.size()) return readUnchanged();
    for (size_t k = 0; k < read_at_.size(); ++k) {
      if (read_[k] != entry[read_at_[k]]) return false;
    }
    return true;
  }

 private:
  // Whether every entry read holds what it held then, in the same order
  // among them: one pass over the environment.
  bool readUnchanged() {
    size_t seen = 0;
    std::vector<const char*> entries;
    std::vector<size_t> at;
    for (char** entry = os::environment(); *entry != nullptr; ++entry) {
      entries.push_back(*entry);
      if (!readForContext(*entry)) continue;
      if (seen == read_.size() || read_[seen] != *entry) return false;
      at.push_back(entries.size() - 1);
      ++seen;
    }
    if (seen != read_.size()) return false;
    seen_.swap(entries);
    read_at_.swap(at);
    return true;
  }

  std::vector<std::string> read_;
  std::vector<const char*> seen_;
  std::vector<size_t> read_at_;
};

// A path looked at: what it named then, and whether the watch tells of every
// change to it.
struct Seen {
  std::string path;
  os::FileState state;
  bool watched = false;
};

// The paths looked at in the context (tens to a few hundred, in the order
// first seen), those the watch cannot vouch for, and whether one has changed
// (or could not be kept: out of memory), which stays so until the context is
// made afresh.
struct PathRecord {
  std::vector<Seen> paths;
  std::vector<size_t> unwatched;
  os::PathWatch watch;
  bool changed = false;
};

EnvironmentRecord environment_record;
PathRecord path_record;

// Whether path still names what it named. A state taken while the file's
// times could still repeat cannot tell.
bool stillNames(const Seen& seen) {
  return seen.state.settled && os::fileState(seen.path.c_str()) == seen.state;
}

// After the watch may have missed something: every path watched again where
// it can be, then looked at.
bool rewatchedAndUnchanged(PathRecord* record) {
  record->unwatched.clear();
  for (size_t i = 0; i < record->paths.size(); ++i) {
    Seen& seen = record->paths[i];
    seen.watched = record->watch.add(seen.path.c_str());
    if (!seen.watched) record->unwatched.push_back(i);
  }
  for (const Seen& seen : record->paths) {
    if (!stillNames(seen)) return false;
  }
  return true;
}

// Whether every path still names what it named: what the watch heard, and a
// look at each path it cannot vouch for.
bool pathsUnchanged(PathRecord* record) {
  if (record->changed) return false;
  switch (record->watch.news()) {
    case os::PathWatch::kChange:
      return false;
    case os::PathWatch::kUnsure:
      return rewatchedAndUnchanged(record);
    case os::PathWatch::kNothing:
      break;
  }
  for (size_t i : record->unwatched) {
    if (!stillNames(record->paths[i])) return false;
  }
  return true;
}

}  // namespace

void recordEnvironment() { environment_record.take(); }

void noteLookedAt(const char* path, const os::FileState* opened) noexcept {
  PathRecord& record = path_record;
  if (std::strncmp(path, os::kNowhere, std::strlen(os::kNowhere)) == 0) return;  // names nothing, ever
  try {
    for (const Seen& seen : record.paths) {
      if (seen.path == path) return;
    }
    Seen seen;
    seen.path = path;
    seen.watched = record.watch.add(path);
    seen.state = os::fileState(path);
    if (opened != nullptr && *opened != seen.state) record.changed = true;
    record.paths.push_back(std::move(seen));
    if (!record.paths.back().watched) record.unwatched.push_back(record.paths.size() - 1);
  } catch (...) {
    record.changed = true;
  }
}

bool recordHolds() {
  if (!environment_record.holds()) return false;
  if (!pathsUnchanged(&path_record)) path_record.changed = true;
  return !path_record.changed;
}

void forgetPaths() {
  path_record.paths.clear();
  path_record.unwatched.clear();
  path_record.watch.clear();
  path_record.changed = false;
}

}  // namespace pjclassic
