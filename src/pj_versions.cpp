/*
 * Compares a file's state with the one last recorded for its path and turns the count of changes
 * into its name.
 */
#include "pj_versions.h"

#include <map>
#include <string>

#include "os.h"

namespace pjclassic {

namespace {

struct Version {
  os::FileState state;
  int number = 0;
};

// Every path named, with its state when last named and its version's number.
std::map<std::string, Version> versions_seen;

}  // namespace

std::string currentName(const std::string& path) {
  const os::FileState state = os::fileState(path.c_str());
  auto seen = versions_seen.find(path);
  if (seen == versions_seen.end()) {
    versions_seen[path].state = state;
    return path;
  }
  // Only the last state is kept, so a file changed back still gets a new number.
  if (seen->second.state != state) {
    seen->second.state = state;
    if (++seen->second.number > kMaxVersions) return std::string();
  }
  const size_t last = path.find_last_of(os::kPathSeparators);
  if (last == std::string::npos) return path;
  std::string name = path.substr(0, last + 1);
  // Number 2 makes "/data/nad27" into "/data/././nad27", the same file.
  for (int i = 0; i < seen->second.number; ++i) name += "./";
  return name + path.substr(last + 1);
}

}  // namespace pjclassic
