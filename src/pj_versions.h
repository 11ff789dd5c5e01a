// Names for each version of a file: the library keeps what it read from a
// file (an +init= section; with PROJ 6 a grid; from PROJ 8 its database) for
// the process under the name it was given, so a file that changed is given
// under a name not used before.
#ifndef CARTEX_PJ_VERSIONS_H
#define CARTEX_PJ_VERSIONS_H

#include <string>

namespace pjclassic {

// How many versions of one file can be named, for the process.
const int kMaxVersions = 256;

// The name under which the library is to read the file at path as it is now:
// path itself for the first version seen in the process, and a name of its
// own for each later one (another "./" before its last part: "/data/./nad27"
// for the second). Empty past kMaxVersions.
std::string currentName(const std::string& path);

}  // namespace pjclassic

#endif
